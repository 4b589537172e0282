/*
 * Runs refresh rounds of one project against a real sshd and the host's catalog server, and checks
 * what each leaves in the shared state, the refresh status and the database. A test fills the
 * catalog store, starts the server, and then either loads a window with load() or runs a round
 * through operation(). load() works on a shared state made by the test, while rounds use the one
 * from the providers, so a window kept by one is not seen by the other. Background rounds need a
 * connection that already exists, which is why some tests call handle() and drop its result.
 */
#include "state/agent_sessions/agent_session_refresh.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "agent_sessions_fixture.h"
#include "domain/host_sessions/host_session_registry.h"
#include "domain/session_catalog/host_catalog_protocol.h"
#include "domain/session_catalog/host_session_catalog_endpoint.h"
#include "state/agent_sessions/project_catalog_snapshots.h"
#include "state/agent_sessions/session_hints.h"
#include "state/agent_sessions/session_list_shared_state.h"
#include "state/auth/project_scope.h"
#include "state/connection/connection_nudges.h"
#include "state/navigation/nav_context.h"
#include "state/session_list/session_refresh_coordinator.h"
#include "state/session_refresh/session_refresh_status.h"
#include "support/file_helpers.h"

namespace vessa {
namespace {

// Epoch milliseconds of the newest generated session; other entries are placed around it, so kBase
// + 5000 sorts ahead of s-0.
constexpr std::int64_t kBase = 1700000000000;

// Keeps the order of the entries, so a comparison with a list of ids checks the sorting as well as
// the membership.
std::vector<std::string> idsOfEntries(const std::vector<SessionCatalogEntry>& entries) {
  std::vector<std::string> ids;
  for (const SessionCatalogEntry& entry : entries) ids.push_back(entry.ref.id);
  return ids;
}

// The number is also the rank by age: s-0 is the newest, so a window of n sessions ends at
// s-(n-1).
std::string sessionId(int i) { return "s-" + std::to_string(i); }

// `count` titled Claude sessions of the project, the newest first.
std::vector<SessionIndexEntry> sessionsOf(int count) {
  std::vector<SessionIndexEntry> sessions;
  for (int i = 0; i < count; ++i) {
    // One second apart going back, so s-3 is at kBase - 3000 and no two sessions tie for a place
    // in the order.
    sessions.push_back(test::indexEntryAt(AgentKind::claude, sessionId(i), kBase - i * 1000));
    sessions.back().ref.title = "Task " + std::to_string(i);
  }
  return sessions;
}

// A host's catalog that answers every page with `page` and every delta with
// `delta`, on a loopback port of its own named by the host's endpoint file.
class ScriptedCatalog {
 public:
  // The socket listens before the endpoint file names its port, so a client that has read the file
  // can connect even if the thread has not reached accept yet.
  ScriptedCatalog(const std::filesystem::path& endpointPath, SessionCatalogPage page, SessionCatalogDelta delta)
      : page_(std::move(page)), delta_(std::move(delta)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 lets the system pick a free port, so tests running side by side do not collide.
    sockaddr_in address{.sin_family = AF_INET, .sin_port = 0, .sin_addr = {htonl(INADDR_LOOPBACK)}};
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 8);
    // The chosen port is known only by asking the socket after bind. It comes back in network byte
    // order, hence the ntohs when the file is written.
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    std::filesystem::create_directories(endpointPath.parent_path());
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // the constructor returns.
    std::ofstream(endpointPath) << toJsonText(HostSessionCatalogEndpoint{ntohs(address.sin_port), kToken}.toJson());
    serving_ = std::thread([this] { serve(); });
  }
  // On Linux the shutdown makes a blocked accept fail, which is how serve() returns. The join has
  // to follow it, or it would wait for a thread that is still accepting.
  ~ScriptedCatalog() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    serving_.join();
  }
  int deltas() const { return deltas_; }

 private:
  // Goes into the endpoint file and into the request parser alike, so a client gets its page or
  // delta by sending the token it read from the file.
  static constexpr const char* kToken = "0123456789abcdef0123456789abcdef";

  // Handles one connection at a time: reads one request line, writes one reply line and closes. A
  // second client waits in the listen backlog meanwhile.
  void serve() {
    while (true) {
      const int connection = ::accept(listener_, nullptr, nullptr);
      if (connection < 0) return;
      std::string line;
      // Reading a byte at a time stops exactly at the newline; a client that closes early ends the
      // loop too, and what it sent is parsed as it stands.
      char byte = 0;
      while (::read(connection, &byte, 1) == 1 && byte != '\n') line += byte;
      const CatalogRequest request = parseCatalogRequest(line, kToken);
      // Stays the reply for any request that is neither a page nor a delta request.
      Json reply = catalogFailureReply();
      if (std::holds_alternative<CatalogPageRequest>(request)) reply = sessionCatalogPageToJson(page_);
      if (std::holds_alternative<CatalogDeltaRequest>(request)) {
        // Counted before the reply is written, so a client that has its answer is already in the
        // count.
        ++deltas_;
        reply = sessionCatalogDeltaToJson(delta_);
      }
      const std::string text = toJsonText(reply) + "\n";
      (void)::write(connection, text.data(), text.size());
      ::close(connection);
    }
  }

  SessionCatalogPage page_;
  SessionCatalogDelta delta_;
  int listener_ = -1;
  // Raised on the serving thread and read by the test thread.
  std::atomic<int> deltas_ = 0;
  std::thread serving_;
};

// Adds a shared state for direct window loads and a lazily made SSH handle to the project and host
// of the base fixture.
class AgentSessionRefreshTest : public test::AgentSessionsFixture {
 protected:
  void SetUp() override {
    AgentSessionsFixture::SetUp();
    // A skip in the base SetUp returns from that function only, so it has to be asked for again
    // here.
    if (IsSkipped()) return;
    shared_ = std::make_shared<SessionListSharedState>();
  }
  // Loads the project's window and waits for it. The window stays in shared_, so a second call in
  // the same test reads changes, not pages, unless the window is dropped or replaced first. An
  // empty result means that the host's catalog did not serve.
  std::optional<CatalogLoad> load(std::int64_t limit, std::vector<std::string> priorityIds = {}) {
    return awaitReal(loadHostCatalogWindow(shared_, handle(), key(), std::move(priorityIds), limit));
  }
  // Connects on the first call and returns the same handle afterwards. It goes through the
  // application's connection manager, so the connection is also there for rounds started later;
  // the fixture's own handle is used when the manager's connection has none.
  std::shared_ptr<SshHandle> handle() {
    if (!handle_) handle_ = awaitReal(real_->read(connectionManagerProvider)->get(kHost))->currentHandle();
    if (!handle_) handle_ = handleOf(kHost);
    return handle_;
  }
  // Calling the operation runs a round to its result; its start() hands out the round itself, for
  // a test that has to act while the round is under way.
  std::shared_ptr<AgentSessionRefreshOperation> operation() { return real_->read(agentSessionRefreshOperationProvider); }

  std::shared_ptr<SessionListSharedState> shared_;
  std::shared_ptr<SshHandle> handle_;
};

// With 450 sessions on the host each of the three windows is cut short, so more must be reported
// every time. The limits make two full pages, a full and a partial one, and a single page.
TEST_F(AgentSessionRefreshTest, a_first_pass_pages_up_to_the_window_limit_two_hundred_at_a_time) {
  struct Case {
    std::int64_t limit;
    // Rows read over all pages of the load. For 250 that is 200 and then 50; a full second page
    // would make it 400.
    std::size_t received;
  };
  catalog_->upsertProjectEntries(kProject, sessionsOf(450));
  awaitReal(server_->start());
  for (const Case& c : {Case{400, 400}, Case{250, 250}, Case{200, 200}}) {
    SCOPED_TRACE(c.limit);
    // Without this the second case would ask for changes since the first case's window and read no
    // page.
    shared_->dropHostCatalogWindow(key());
    const std::optional<CatalogLoad> loaded = load(c.limit);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->entries.size(), c.received) << "a second page asks only for what the limit leaves";
    EXPECT_EQ(loaded->window.entries().size(), static_cast<std::size_t>(c.limit));
    EXPECT_EQ(loaded->window.entries().back().ref.id, sessionId(static_cast<int>(c.limit) - 1));
    EXPECT_TRUE(loaded->window.hasMore());
    ASSERT_TRUE(loaded->pageState);
    EXPECT_TRUE(loaded->pageState->hasMore);
    EXPECT_FALSE(loaded->completeProjectSnapshot) << "the host has more than the window";
  }
}

// Goes through the three ways a pass can start: with no window, with one the host can bring up to
// date, and with one whose revision the host has not reached.
TEST_F(AgentSessionRefreshTest, later_passes_read_the_changes_and_a_recreated_catalog_rebuilds_the_window) {
  catalog_->upsertProjectEntries(kProject, sessionsOf(3));
  awaitReal(server_->start());
  ASSERT_TRUE(load(200));

  catalog_->upsertProjectEntries(kProject, {test::indexEntryAt(AgentKind::codex, "new", kBase + 5000)});
  // Newer than everything else but of another project: it must be received with the changes and
  // still stay out of this project's window.
  catalog_->upsertProjectEntries("/srv/other", {test::indexEntryAt(AgentKind::claude, "elsewhere", kBase + 9000)});
  std::optional<CatalogLoad> changed = load(200);
  ASSERT_TRUE(changed);
  // The two rows are "new" and "elsewhere"; the three sessions loaded before are not sent again.
  EXPECT_EQ(changed->entries.size(), 2u) << "only the changed rows, of every project";
  EXPECT_FALSE(changed->pageState) << "no page was read";
  EXPECT_EQ(idsOfEntries(changed->window.entries()), (std::vector<std::string>{"new", "s-0", "s-1", "s-2"}));
  ASSERT_TRUE(changed->completeProjectSnapshot);
  // The window holds all the host has of the project, 3 + 1 = 4 sessions, so it can stand for the
  // whole project, unlike the cut windows of the test before.
  EXPECT_EQ(changed->completeProjectSnapshot->entries.size(), 4u);

  // A window ahead of the host: the host's catalog was made anew.
  SessionCatalogPage ahead{.revision = catalog_->revision() + 1000};
  // This window has no entries, so the four found afterwards can only have come from the host.
  shared_->setHostCatalogWindow(key(), SessionCatalogWindow::fromPage(kProject, ahead, 200));
  const std::optional<CatalogLoad> rebuilt = load(200);
  ASSERT_TRUE(rebuilt);
  EXPECT_EQ(rebuilt->window.revision(), catalog_->revision());
  EXPECT_EQ(rebuilt->window.entries().size(), 4u);
  EXPECT_TRUE(rebuilt->pageState) << "rebuilt from a first page";
  // The kept window is replaced as well, so the next pass starts from a revision the host knows.
  EXPECT_EQ(shared_->hostCatalogWindow(key())->revision(), catalog_->revision());
}

// A next cursor says that the delta goes on. This host returns the same one each time, so a load
// that simply followed it would never end.
TEST_F(AgentSessionRefreshTest, a_host_whose_delta_cursor_does_not_move_on_serves_nothing) {
  SessionCatalogEntry entry{.projectPath = kProject, .ref = sessionsOf(1).front().ref, .mtimeMs = kBase, .size = 100};
  const SessionCatalogDeltaCursor stuck{.revision = 5, .agent = AgentKind::claude, .id = sessionId(0)};
  ScriptedCatalog host(endpointPath(), SessionCatalogPage{.revision = 5, .entries = {entry}},
                       SessionCatalogDelta{.revision = 5, .entries = {entry}, .next = stuck});
  // Leaves a window at revision 5, which makes the next load ask for a delta.
  ASSERT_TRUE(load(200)) << "the first page";
  EXPECT_FALSE(load(200));
  // The first request gets the cursor, the second sends it and gets it back unchanged, and there
  // the load gives up.
  EXPECT_EQ(host.deltas(), 2) << "asked again once with the cursor, which came back the same";
}

// A project with no session at all on a host whose catalog was never filled:
// the catalog cannot serve it, which is no failed refresh to show.
TEST_F(AgentSessionRefreshTest, a_catalog_never_filled_serves_nothing_and_the_refresh_is_not_failed) {
  awaitReal(server_->start());
  handle();
  // Reached but unable to serve is not the same as not reached: this round has no result and no
  // failure, while a host that is not connected leaves hostNotConnected in the status.
  EXPECT_FALSE(awaitReal((*operation())(key(), 0, SessionRefreshPriority::selected)));
  EXPECT_FALSE(status().attemptId) << "the attempt ended";
  EXPECT_FALSE(status().lastFailure);
}

// The window of 200 ends at s-199, so s-240 can come only from the lookup by id.
TEST_F(AgentSessionRefreshTest, a_session_found_by_the_lookup_outside_the_window_is_in_the_result) {
  catalog_->upsertProjectEntries(kProject, sessionsOf(250));
  awaitReal(server_->start());
  // The empty id finds nothing and does no harm: one session comes back for the two ids asked.
  const std::optional<CatalogLoad> loaded = load(200, {sessionId(240), ""});
  ASSERT_TRUE(loaded);
  ASSERT_EQ(loaded->priority.size(), 1u);
  EXPECT_EQ(loaded->priority.front().id, sessionId(240));

  handle();
  // A whole round takes no ids from its caller; it gets the session to look up from this provider,
  // under the project's key.
  real_->read(sessionRestorePriorityProvider.notifier())->record(key(), sessionId(240));
  const std::optional<AgentSessionsResult> result =
      awaitReal((*operation())(key(), 0, SessionRefreshPriority::background));
  ASSERT_TRUE(result);
  // The 200 sessions of the window and the one looked up. It comes last, which is also its place
  // by age.
  ASSERT_EQ(result->sessions->size(), 201u);
  EXPECT_EQ(result->sessions->back().id, sessionId(240));
}

// A round may outlive its attempt. What it read from the host still goes to the database, but the
// lists and the status belong to the newer attempt.
TEST_F(AgentSessionRefreshTest, a_round_past_a_newer_attempt_writes_the_database_and_nothing_else) {
  catalog_->upsertProjectEntries(kProject, sessionsOf(2));
  awaitReal(server_->start());
  handle();
  const auto round = operation()->start(key(), 0, SessionRefreshPriority::background);
  // The second call joins the round under way although its priority differs.
  EXPECT_EQ(operation()->start(key(), 0, SessionRefreshPriority::selected), round) << "one round per project";
  ASSERT_TRUE(status().attemptId);
  // An attempt is named by its id and its project, so the token can be put together from the
  // status.
  const SessionRefreshToken first{.attemptId = *status().attemptId, .key = key()};
  auto notifier = real_->read(sessionRefreshStatusProvider.notifier());
  // The loop has not been run since the round was started, so the newer attempt is in place before
  // the round can get an answer from the host.
  notifier->end(first);
  const auto newer = notifier->begin(key(), SessionRefreshPhase::refreshing);

  EXPECT_FALSE(awaitReal(round->result));
  EXPECT_TRUE(round->superseded);
  EXPECT_EQ(cachedIds(), (std::vector<std::string>{"s-0", "s-1"}));
  // The providers' shared state, which rounds write to, and not the shared_ of this test.
  const auto shared = real_->read(sessionListSharedStateProvider);
  EXPECT_EQ(shared->lastGoodSessions(key()), nullptr);
  EXPECT_EQ(shared->lastGoodIndex(key()), nullptr);
  EXPECT_FALSE(status().lastSuccessAtMs);
  EXPECT_TRUE(notifier->isCurrent(newer)) << "the newer attempt is left alone";
}

TEST_F(AgentSessionRefreshTest, only_a_selected_round_connects_to_the_host) {
  catalog_->upsertProjectEntries(kProject, sessionsOf(1));
  awaitReal(server_->start());
  // No handle() comes before this on purpose: the background round finds no connection and must
  // fail without making one.
  EXPECT_FALSE(awaitReal((*operation())(key(), 0, SessionRefreshPriority::background)));
  EXPECT_EQ(status().lastFailure, SessionListTransportFailure::hostNotConnected);
  EXPECT_EQ(real_->read(connectionManagerProvider)->peek(kHost), nullptr) << "no connection was made";
  // Had the round counted as the first one, the project would pass for listed although the host
  // was not asked.
  EXPECT_FALSE(real_->read(sessionListSharedStateProvider)->firstRoundSettled(key()));

  // The same call with the selected priority makes the connection itself, and its success clears
  // the failure left by the round before.
  const std::optional<AgentSessionsResult> selected =
      awaitReal((*operation())(key(), 0, SessionRefreshPriority::selected));
  ASSERT_TRUE(selected);
  EXPECT_EQ(idsOf(*selected), std::vector<std::string>{"s-0"});
  EXPECT_FALSE(status().lastFailure);
  EXPECT_TRUE(real_->read(sessionListSharedStateProvider)->firstRoundSettled(key()));
}

TEST_F(AgentSessionRefreshTest, the_coordinator_refreshes_only_projects_of_connected_hosts) {
  catalog_->upsertProjectEntries(kProject, sessionsOf(1));
  awaitReal(server_->start());
  const auto coordinator = real_->read(sessionRefreshCoordinatorProvider);
  const auto shared = real_->read(sessionListSharedStateProvider);
  // Called by hand while the host is not connected; the checks follow at once, before the loop
  // runs anything else.
  coordinator->tick();
  EXPECT_TRUE(real_->read(agentSessionRoundsProvider)->inFlight.empty()) << "no round for a host not connected";
  EXPECT_EQ(real_->read(connectionManagerProvider)->peek(kHost), nullptr);

  handle();
  coordinator->tick();
  // tick() gives nothing to wait for, so the test waits for what the round leaves in the shared
  // state.
  ASSERT_TRUE(untilReal([&] { return shared->lastGoodSessions(key()) != nullptr; }));
  EXPECT_EQ(idsOf(*shared->lastGoodSessions(key())), std::vector<std::string>{"s-0"});
}

TEST_F(AgentSessionRefreshTest, a_refresh_asked_for_now_is_of_the_project_the_navigation_has_open) {
  catalog_->upsertProjectEntries(kProject, sessionsOf(1));
  awaitReal(server_->start());
  const auto coordinator = real_->read(sessionRefreshCoordinatorProvider);
  const auto shared = real_->read(sessionListSharedStateProvider);
  // With the profile page open there is no project to refresh, and the request has to end without
  // connecting.
  awaitReal(database()->setProfileNavigation("user-1", "devices", std::nullopt, false));
  awaitReal(coordinator->requestSelectedNow());
  EXPECT_EQ(shared->lastGoodSessions(key()), nullptr) << "the profile page is open";
  EXPECT_EQ(real_->read(connectionManagerProvider)->peek(kHost), nullptr);

  awaitReal(database()->setActiveNavigation("user-1", "project", projectId_, "devices", std::nullopt, false));
  // The navigation reaches the provider through the database. Asking before it has arrived would
  // still find the profile page open.
  ASSERT_TRUE(untilReal([&] { return real_->read(navFinalProvider)->activeProjectId == projectId_; }));
  // The request ends only after its round, so the list can be checked straight after the wait.
  awaitReal(coordinator->requestSelectedNow());
  ASSERT_NE(shared->lastGoodSessions(key()), nullptr) << "connected to reach the open project";
  EXPECT_EQ(idsOf(*shared->lastGoodSessions(key())), std::vector<std::string>{"s-0"});
}

TEST_F(AgentSessionRefreshTest, a_network_change_refreshes_the_open_project_at_once) {
  // Availability stays true throughout, so what the coordinator reacts to is the notification and
  // not a switch from offline to online.
  class ChangingNetwork final : public NetworkMonitor {
   public:
    bool networkAvailable() const override { return true; }
    void change() { notifyListeners(); }
  };
  auto network = std::make_shared<ChangingNetwork>();
  // Overrides are taken up when a run starts, hence the restart right after.
  runOverrides_.push_back(networkMonitorProvider.overrideWithValue(network));
  restartRun();
  catalog_->upsertProjectEntries(kProject, sessionsOf(1));
  awaitReal(server_->start());
  awaitReal(database()->setProfileNavigation("user-1", "devices", std::nullopt, false));
  // Not called below: it has to act by itself when the network changes.
  const auto coordinator = real_->read(sessionRefreshCoordinatorProvider);
  const auto shared = real_->read(sessionListSharedStateProvider);
  // The virtual clock stands still from here, so no 10 s tick can run a round.
  auto untilStill = [&](const std::function<bool()>& done) {
    // The limit is measured on the real clock, because the loop's clock does not move in here.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done() && std::chrono::steady_clock::now() < until) {
      loop().runUntilIdle();
      // Polls without blocking and sleeps a millisecond when there was nothing to do, so the wait
      // for the sshd does not take a whole core.
      if (!loop().iterate(false)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  };
  network->change();
  // Gives a round started by mistake the chance to reach the connection manager before the check.
  loop().runUntilIdle();
  EXPECT_EQ(real_->read(connectionManagerProvider)->peek(kHost), nullptr) << "no project is open";

  awaitReal(database()->setActiveNavigation("user-1", "project", projectId_, "devices", std::nullopt, false));
  ASSERT_TRUE(untilReal([&] { return real_->read(navFinalProvider)->activeProjectId == projectId_; }));
  ASSERT_TRUE(untilReal([&] { return shared->lastGoodSessions(key()) != nullptr; })) << "the selection's own round";
  // A round still under way could list the second session itself, or take in the one the network
  // change asks for, since a project has one round at a time.
  ASSERT_TRUE(untilReal([&] { return real_->read(agentSessionRoundsProvider)->inFlight.empty(); }));
  catalog_->upsertProjectEntries(kProject, sessionsOf(2));
  network->change();
  ASSERT_TRUE(untilStill([&] { return idsOf(*shared->lastGoodSessions(key())).size() == 2; }))
      << "only the network change can have listed the new session";
}

TEST_F(AgentSessionRefreshTest, project_snapshots_come_after_the_first_round_and_then_only_on_change) {
  catalog_->upsertProjectEntries(kProject, sessionsOf(1));
  awaitReal(server_->start());
  std::vector<ProjectCatalogSnapshots> emitted;
  const auto watching = real_->listen(projectCatalogSnapshotsProvider, [&](const auto&, const auto& next) {
    // Reloads that still carry the earlier value are left out, so each element is a finished
    // result.
    if (next.hasValue() && !next.isLoading()) emitted.push_back(*next.valueOrNull());
  });
  ASSERT_TRUE(untilReal([&] { return !emitted.empty(); }));
  // The first result comes without a connection and is empty; the host's projects follow once
  // handle() has connected.
  EXPECT_TRUE(emitted.front().empty()) << "the host was not connected";

  handle();
  ASSERT_TRUE(untilReal([&] { return emitted.size() >= 2; }));
  ASSERT_TRUE(emitted.back().contains(kHost));
  EXPECT_EQ(emitted.back().at(kHost).projects.size(), 1u);
  // The snapshot has to reach the database too, not just those who listen to the provider.
  const auto rows = awaitReal(database()->watchHostProjectActivities().first());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows.front().projectPath, kProject);

  // Rounds 2 s apart while nothing changes: nothing more.
  const std::size_t settled = emitted.size();
  // The condition is never met, so this simply runs the loop for five seconds, long enough for two
  // more rounds.
  untilReal([] { return false; }, std::chrono::seconds(5));
  EXPECT_EQ(emitted.size(), settled);
}

// A round hands the project's pending marks to the host's registry and
// adopts those another device left there.
TEST_F(AgentSessionRefreshTest, a_round_sends_the_projects_pending_marks_and_adopts_the_hosts) {
  catalog_->upsertProjectEntries(kProject, sessionsOf(2));
  awaitReal(server_->start());
  HostSessionRegistry registry;
  registry.revision = 3;
  // Stands for a mark made on another device: the host's registry has it and this database does
  // not.
  const HostSessionStar fromDesktop{.sessionKind = "agent",
                                    .agent = AgentKind::claude,
                                    .sessionId = sessionId(1),
                                    .projectPath = kProject,
                                    .listRole = SessionListRole::followUp,
                                    .updatedAtMs = kStart * 1000 - 1000};
  // Stars are filed under their own key, which joins kind, agent and id, as in "agent:claude:s-0".
  registry.stars.emplace(fromDesktop.key(), fromDesktop);
  host_.writeFile(".vessalink/session-index-v1.json", encodeHostSessionRegistry(registry), kStart - 600);
  // No agent stored: the index lists the session under Claude only.
  awaitReal(database()->setSessionListRole(SessionStarTarget{.profileId = "user-1",
                                                             .projectId = projectId_,
                                                             .sessionKind = "agent",
                                                             .sessionId = sessionId(0),
                                                             .hostId = kHost,
                                                             .projectPath = kProject},
                                           SessionListRole::pinned));
  // The mark below belongs to the profile user-1, so the round must not start before the signed-in
  // profile is known.
  const auto watchingProfile = real_->listen(projectScopeProfileIdProvider, [](const auto&, const auto&) {});
  ASSERT_TRUE(untilReal([&] { return real_->read(projectScopeProfileIdProvider)->has_value(); }));

  ASSERT_TRUE(awaitReal((*operation())(key(), 0, SessionRefreshPriority::selected)));
  const HostSessionRegistryPtr onHost =
      decodeHostSessionRegistry(test::readWholeFile(host_.home() / ".vessalink/session-index-v1.json"));
  ASSERT_TRUE(onHost);
  // One write takes the registry from revision 3 to 4.
  EXPECT_EQ(onHost->revision, 4);
  // The key names Claude although the mark was stored without an agent: the round took it from the
  // index.
  ASSERT_TRUE(onHost->stars.contains("agent:claude:s-0"));
  EXPECT_EQ(onHost->stars.at("agent:claude:s-0").listRole, SessionListRole::pinned);

  // An acknowledged mark is no longer pending, so the next round has nothing to send again.
  const auto pinned = awaitReal(database()->pendingSessionStars(kHost, "user-1", projectId_));
  EXPECT_TRUE(pinned.empty()) << "the sent mark is acknowledged";
  EXPECT_EQ(awaitReal(database()->sessionListRole("user-1", projectId_, "agent", sessionId(1))),
            SessionListRole::followUp);
}

TEST(SameProjectCatalogSnapshot, compares_the_projects_in_order_but_not_the_revision) {
  const ProjectCatalogSnapshot snapshot{.revision = 3, .projects = {{"/a", 10}, {"/b", 5}}};
  // Having no snapshot yet counts as a change, so the first one gets through.
  EXPECT_FALSE(sameProjectCatalogSnapshot(std::nullopt, snapshot));
  // Revision 9 against 3 with the same projects is no change, which keeps listeners quiet when
  // only the revision moves.
  EXPECT_TRUE(sameProjectCatalogSnapshot(snapshot, ProjectCatalogSnapshot{.revision = 9, .projects = snapshot.projects}));
  EXPECT_FALSE(sameProjectCatalogSnapshot(snapshot, ProjectCatalogSnapshot{.revision = 3, .projects = {{"/a", 10}, {"/b", 6}}}));
  // The same two projects the other way round do count as a change.
  EXPECT_FALSE(sameProjectCatalogSnapshot(snapshot, ProjectCatalogSnapshot{.revision = 3, .projects = {{"/b", 5}, {"/a", 10}}}));
}

}  // namespace
}  // namespace vessa
