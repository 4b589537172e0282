/*
 * Tests which source decides an agent's presence when the stored catalog, the session list and the
 * live pane status disagree or fall silent. The fixture connects one host; a test then stores a
 * runtime, feeds the list or records a live status, watches the presence provider and moves the
 * clock. Reads go through the container, so the provider's own timers and streams do the updating.
 */
#include "state/agent_presence/agent_presence.h"

#include <gtest/gtest.h>


#include "database/app_database.h"
#include "domain/session_catalog/session_catalog_entry.h"
#include "state/agent_sessions/agent_sessions_stream.h"
#include "state/connection/connection_manager.h"
#include "state/observation/agent_live_status.h"

#include "../connection/connection_fixture.h"

namespace vessa {
namespace {

const std::string kHost = "host-1";
const ProjectKey kProject{kHost, "/srv/app"};

AgentSessionKey sessionKey(const std::string& id) {
  return {.agent = AgentKind::claude, .hostId = kHost, .sessionId = id};
}

// The presence of sessions of a connected host, over a real catalog cache
// and a session list the test gives.
class AgentPresenceProviderTest : public test::ConnectionFixture {
 protected:
  // Each project gets the same stream, so a result added to list_ reaches whichever key is
  // watched.
  std::vector<ProviderOverride> extraOverrides() override {
    return {agentSessionsProvider.overrideWith([this](Ref, const ProjectKey&) { return list_.stream(); }),
            hostIntegrationHooksProvider.overrideWithValue(std::make_shared<const HostIntegrationHooks>())};
  }
  // The base fixture goes first. If the host does not reach connected, the fatal failure here
  // keeps the test body from running.
  void SetUp() override {
    ConnectionFixture::SetUp();
    users_.add(std::nullopt);
    saveHost(manualHost(kHost, "192.168.1.20"), "secret");
    ASSERT_TRUE(reaches(connection(kHost), ConnPhase::connected));
  }
  void TearDown() override {
    // The subscriptions come from container_, so they are released before the base tears down. As
    // members they would otherwise live on past it.
    watches_.clear();
    ConnectionFixture::TearDown();
  }

  // Writes the catalog entry and its runtime in one refresh, under the same key the test later
  // asks for.
  void storeSession(const std::string& id, AgentSessionRuntimeSnapshot runtime) {
    AgentSessionRef ref;
    ref.id = id;
    ref.filePath = "/home/u/.claude/projects/app/" + id + ".jsonl";
    ref.updatedAt = clock().now() - std::chrono::minutes(3);
    std::vector<SessionCatalogEntry> entries{
        {.projectPath = kProject.path, .ref = ref, .mtimeMs = 1'767'225'600'000, .size = 100}};
    run(database()->applyHostCatalogRefresh(std::move(entries), kHost, {{sessionKey(id), std::move(runtime)}}));
  }
  // An empty listener is enough: it keeps the provider alive, so it goes on reacting between
  // reads.
  void watch(const AgentPresenceKey& key) {
    watches_.push_back(container_->listen(agentPresenceProvider(key), [](const auto&, const auto&) {}));
  }
  AgentPresence current(const AgentPresenceKey& key) { return *container_->read(agentPresenceProvider(key)); }
  // Lets pending work finish first, where current() reads at once and suits polling.
  AgentPresence presence(const AgentPresenceKey& key) {
    runUntilIdle();
    return current(key);
  }

  // A test that adds nothing leaves the list without a result, as the pane test does.
  StreamController<AgentSessionsResult> list_;
  std::vector<ProviderSubscription> watches_;
};

TEST_F(AgentPresenceProviderTest, a_stored_stopped_runtime_outranks_a_list_that_says_running) {
  // Known and not present means stopped, as opposed to a runtime nothing is known about.
  storeSession("s-1", {.presenceKnown = true, .present = false});
  AgentSessionsResult running;
  running.presenceKnown = true;
  // The set holds the same id as the key's terminalSessionId, so the list really does claim that
  // this agent runs.
  running.activeAgentTerminalSessionIds = std::make_shared<const SessionIdSet>(SessionIdSet{"s-1"});
  list_.add(running);
  const AgentPresenceKey key{.projectKey = kProject, .sessionKey = sessionKey("s-1"), .terminalSessionId = "s-1"};
  watch(key);
  // The catalog cache answers from a worker.
  EXPECT_TRUE(runUntil([&] { return current(key).presenceKind == AgentPresenceKind::stopped; }, seconds(5)));
}

TEST_F(AgentPresenceProviderTest, a_session_unknown_to_the_catalog_follows_its_pane_until_the_pane_goes_quiet) {
  const AgentPresenceKey key{.projectKey = kProject, .sessionKey = sessionKey("s-2"), .terminalSessionId = "rt-2"};
  // The live key joins the session with its terminal id, and the two differ here. It has to match
  // the watched key, or the recorded status would not be found.
  const AgentLiveKey live{key.sessionKey, "rt-2"};
  auto status = container_->read(agentLiveStatusProvider.notifier());
  status->record(live, std::nullopt, std::nullopt,
                 AgentTurnState{.elapsed = std::chrono::seconds(4), .phase = AgentTurnPhase::working,
                                .activity = "Pondering"});
  watch(key);
  const AgentPresence working = presence(key);
  EXPECT_EQ(working.presenceKind, AgentPresenceKind::working);
  EXPECT_EQ(working.activityLabel, "Pondering");
  EXPECT_TRUE(working.fromLiveTurn);

  // The tick alone moves it on: the turn lapses after 30 s, the host after 45 s.
  advance(std::chrono::seconds(31));
  // No further status is recorded, so 31 s of silence end the turn but do not yet make the pane
  // quiet.
  const AgentPresence lapsed = presence(key);
  EXPECT_EQ(lapsed.presenceKind, AgentPresenceKind::idle) << "unknown to the catalog is checking, never stopped";
  EXPECT_FALSE(lapsed.fromLiveTurn);
  // 31 and 15 make 46 s since the one record, just past the 45 s limit.
  advance(std::chrono::seconds(15));
  const AgentPresence quiet = presence(key);
  EXPECT_EQ(quiet.presenceKind, AgentPresenceKind::disconnected);
  // The time shown is that of the last record, not the moment the silence was noticed.
  EXPECT_EQ(quiet.paneObservedAt, status->lastObservedAt(live));
}

}  // namespace
}  // namespace vessa
