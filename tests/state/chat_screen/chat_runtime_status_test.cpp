/*
 * Checks how a chat's runtime status is chosen from two sources, the stored session catalog and
 * the live session list. The catalog wins whenever it knows the agent's presence; otherwise the
 * list decides, and with neither the status is "checking". Tests write to the database or push a
 * list result, then read the provider through a helper that keeps it listened to and lets pending
 * work finish.
 */
#include "state/chat_screen/chat_runtime_status.h"

#include <gtest/gtest.h>

#include "database/app_database.h"
#include "domain/session_catalog/session_catalog_entry.h"
#include "state/agent_sessions/agent_sessions_stream.h"
#include "state/connection/connection_manager.h"

#include "../connection/connection_fixture.h"

namespace vessa {
namespace {

const std::string kHost = "host-1";
const ProjectKey kProject{kHost, "/srv/app"};

AgentSessionKey sessionKey(const std::string& id) {
  return {.agent = AgentKind::claude, .hostId = kHost, .sessionId = id};
}

// Over a real catalog cache and a session list the test gives.
class ChatRuntimeStatusTest : public test::ConnectionFixture {
 protected:
  // The session list comes from the test's own stream, so nothing is listed until a test adds a
  // result.
  std::vector<ProviderOverride> extraOverrides() override {
    return {agentSessionsProvider.overrideWith([this](Ref, const ProjectKey&) { return list_.stream(); }),
            hostIntegrationHooksProvider.overrideWithValue(std::make_shared<const HostIntegrationHooks>())};
  }
  // Subscriptions are dropped before the base class tears down, so none is still listening to the
  // container by then.
  void TearDown() override {
    watches_.clear();
    ConnectionFixture::TearDown();
  }

  // The runtime snapshot is stored under the same key that sessionKey gives the tests; any
  // difference in agent, host or id would leave the catalog unknown for that chat.
  void storeSession(const std::string& id, AgentSessionRuntimeSnapshot runtime) {
    AgentSessionRef ref;
    ref.id = id;
    ref.filePath = "/home/u/.claude/projects/app/" + id + ".jsonl";
    ref.updatedAt = clock().now() - std::chrono::minutes(3);
    std::vector<SessionCatalogEntry> entries{
        {.projectPath = kProject.path, .ref = ref, .mtimeMs = 1'767'225'600'000, .size = 100}};
    run(database()->applyHostCatalogRefresh(std::move(entries), kHost, {{sessionKey(id), std::move(runtime)}}));
  }
  // The listener is made only when watches_ is empty, and for the key passed then. Clear watches_
  // before asking about another key, or the new provider is read without a listener.
  AgentRuntimeStatus status(const ChatRuntimeKey& key) {
    if (watches_.empty()) watches_.push_back(container_->listen(chatRuntimeStatusProvider(key), [](const auto&, const auto&) {}));
    runUntilIdle();
    return *container_->read(chatRuntimeStatusProvider(key));
  }
  // `stopped`: ids the round saw with their prompt and no agent.
  static AgentSessionsResult listed(SessionIdSet active, SessionIdSet stopped) {
    AgentSessionsResult result;
    result.presenceKnown = true;
    result.activeAgentTerminalSessionIds = std::make_shared<const SessionIdSet>(std::move(active));
    AgentPromptMap prompts;
    // A prompt entry with no value stands for a session seen at its prompt with no agent running.
    for (const auto& id : stopped) prompts.emplace(id, std::nullopt);
    result.prompts = std::make_shared<const AgentPromptMap>(std::move(prompts));
    return result;
  }

  StreamController<AgentSessionsResult> list_;
  std::vector<ProviderSubscription> watches_;
};

// The list reports each session as active, so "checking" and "stopped" can come from the catalog
// alone. An agent that is present but not active gives "checking", not "stopped".
TEST_F(ChatRuntimeStatusTest, the_catalog_decides_when_it_knows_the_agents_presence) {
  struct Case {
    AgentSessionRuntimeSnapshot runtime;
    AgentRuntimeStatus expected;
  };
  const Case cases[] = {
      {{.presenceKnown = true, .present = true, .agentActive = true}, AgentRuntimeStatus::running},
      {{.presenceKnown = true, .present = true}, AgentRuntimeStatus::checking},
      {{.presenceKnown = true, .present = false}, AgentRuntimeStatus::stopped},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string id = "s-" + std::to_string(++n);
    storeSession(id, c.runtime);
    // The list says otherwise: running for every one.
    list_.add(listed({id}, {}));
    watches_.clear();
    const ChatRuntimeKey key{kProject, sessionKey(id), std::nullopt};
    // Polls for up to 5 seconds because the stored row reaches the provider through asynchronous
    // database work.
    EXPECT_TRUE(runUntil([&] { return status(key) == c.expected; }, seconds(5))) << id;
  }
}

// No row is stored for s-9, so the catalog has no say. The active set holds the runtime id rt-9,
// while the stopped prompt is filed under the session id s-9, so both ids of a chat are tried.
TEST_F(ChatRuntimeStatusTest, without_a_known_presence_the_session_list_decides_by_the_runtime_id) {
  const ChatRuntimeKey key{kProject, sessionKey("s-9"), "rt-9"};
  EXPECT_EQ(status(key), AgentRuntimeStatus::checking) << "no list yet";
  list_.add(listed({"rt-9"}, {}));
  EXPECT_EQ(status(key), AgentRuntimeStatus::running);
  list_.add(listed({}, {"s-9"}));
  EXPECT_EQ(status(key), AgentRuntimeStatus::stopped);
}

}  // namespace
}  // namespace vessa
