/*
 * Follows a project's session list as a watcher of the stream sees it: the stored list, then the
 * host catalog's, or a listing of the host's own files when the catalog cannot serve. The
 * fixture's watch() gathers lists and errors, followStatus() gathers attempt ids, and roundEnded()
 * tells when a round has come to rest. Most tests wait for the real sshd with untilReal(). Those
 * about time limits and held commands put an intercepting link in place of the connection and use
 * runUntil(), so that long waits pass on the loop's clock.
 */
#include "state/agent_sessions/agent_sessions_stream.h"

#include <gtest/gtest.h>

#include "agent_sessions_fixture.h"
#include "core/text/json.h"
#include "database/app_database.h"
#include "services/discovery/session_index_store.h"
#include "state/connection/host_not_connected_error.h"
#include "state/discovery/session_discovery.h"
#include "state/projects/projects_provider.h"
#include "state/agent_sessions/agent_session_refresh.h"
#include "state/agent_sessions/session_list_shared_state.h"
#include "state/session_refresh/session_refresh_status.h"
#include "state/starred_sessions/starred_sessions.h"
#include "core/text/base64.h"
#include "support/file_helpers.h"
#include "support/intercepting_link.h"
#include "support/sshd_session.h"
#include "support/log_capture.h"
#include "state/discovery/project_discovery.h"
#include "domain/host_sessions/tmux_launch.h"
#include "domain/discovery_grok/grok_session_discovery.h"
#include "support/tmux_fixture.h"
#include "support/grok_home_fixture.h"

namespace vessa {
namespace {

// The fixture's start time in milliseconds, as index entries and registry marks take it; file
// times on the host are given in seconds from kStart itself.
constexpr std::int64_t kStartMs = test::AgentSessionsFixture::kStart * 1000;
// Mostly kOld is a session known from an earlier index, kDone a finished one on the host, and kNew
// one that turns up during the test.
const std::string kOld = "0a1b2c3d-0000-4000-8000-0000000000a1";
const std::string kDone = "0a1b2c3d-0000-4000-8000-0000000000a2";
const std::string kNew = "0a1b2c3d-0000-4000-8000-0000000000a3";

// The last word of the command is the script in base64. Without a space rfind gives npos, npos + 1
// wraps to 0 and the whole command is decoded; what cannot be decoded becomes an empty script, in
// which no marker is found.
std::string scriptOf(const std::string& command) {
  return base64Decode(command.substr(command.rfind(' ') + 1)).value_or("");
}

class AgentSessionsStreamTest : public test::AgentSessionsFixture {
 protected:
  // An index of one Claude session, titled "Stored", as an earlier run could have left it on this
  // device.
  SessionIndexPtr indexWith(const std::string& id, std::int64_t atMs) {
    auto index = std::make_shared<SessionIndex>();
    SessionIndexEntry entry = test::indexEntryAt(AgentKind::claude, id, atMs);
    entry.ref.title = "Stored";
    index->entries.put(entry.ref.indexKey(), std::make_shared<const SessionIndexEntry>(entry));
    return index;
  }
  // Writes through the current run, so it belongs after restartRun() and before watch(), which is
  // to find it.
  void storeIndex(const SessionIndexPtr& index) {
    run(real_->read(sessionIndexStoreProvider)->write(kHost, kProject, index, {}));
  }
  // The attempt ids the project's refresh status went through.
  void followStatus() {
    statusWatch_ = real_->listen(sessionRefreshStatusProvider, [this](const auto&, const auto& next) {
      const auto found = next->find(key());
      if (found == next->end() || !found->second.attemptId) return;
      // Several status changes of one attempt count once: ids 5, 5, none, 5 leave one element, and
      // 5, none, 6 leave two.
      if (attempts_.empty() || attempts_.back() != *found->second.attemptId) attempts_.push_back(*found->second.attemptId);
    });
  }
  // No single sign is enough: the catalog round can be over while the listing goes on with the
  // attempt, and a list can be shown while the presence of its sessions is still being checked.
  bool roundEnded() {
    const auto& rounds = *real_->read(agentSessionRoundsProvider);
    return !shown_.empty() && !status().attemptId && !rounds.inFlight.contains(key()) &&
           (shown_.back().presenceKnown || !shown_.back().checking);
  }

  ProviderSubscription statusWatch_;
  std::vector<std::uint64_t> attempts_;
};

TEST_F(AgentSessionsStreamTest, the_stored_list_shows_first_then_the_host_catalogs_list) {
  // An hour old and not in the host's catalog, so the stored list and the host's cannot be taken
  // for each other.
  storeIndex(indexWith(kOld, kStartMs - 3600'000));
  catalog_->upsertProjectEntries(kProject, {test::indexEntryAt(AgentKind::claude, "s-1", kStartMs - 60'000),
                                            test::indexEntryAt(AgentKind::codex, "s-2", kStartMs - 120'000)});
  awaitReal(server_->start());
  // Read while the server runs; the token in it is searched for in the log at the end.
  const std::string token = test::readWholeFile(endpointPath());
  // In place before the stream starts, so the log lines of the whole round are captured.
  test::LogCapture logs;
  followStatus();
  watch();
  ASSERT_TRUE(untilReal([&] { return shown_.size() >= 2 && !status().attemptId; }));

  EXPECT_EQ(idsOf(shown_.front()), std::vector<std::string>{kOld}) << "the list stored on this device, at once";
  EXPECT_FALSE(shown_.front().checking) << "the host was not connected yet";
  EXPECT_EQ(idsOf(shown_.back()), (std::vector<std::string>{"s-1", "s-2"}));
  EXPECT_FALSE(shown_.back().checking);
  EXPECT_FALSE(shown_.back().stale);
  EXPECT_EQ(attempts_.size(), 1u);
  EXPECT_TRUE(status().lastSuccessAtMs);
  // Both sessions count as new, since the stored index held neither.
  EXPECT_EQ(status().lastSuccessNewSessions, 2);
  EXPECT_EQ(cachedIds(), (std::vector<std::string>{"s-1", "s-2"})) << "the database mirrors the host's catalog";
  EXPECT_TRUE(real_->read(sessionListSharedStateProvider)->firstRoundSettled(key()));

  const auto endpoint = parseJson(token);
  const std::string secret = endpoint["token"].get<std::string>();
  EXPECT_TRUE(logs.linesContaining(secret).empty()) << "the catalog token reached a log line";

  // A new instance shows the last good list before any host work.
  const std::size_t before = shown_.size();
  // Drops the stream's state while the watcher stays, so a new instance starts in the same run.
  real_->invalidate(agentSessionsProvider(key()));
  real_->flush();
  // Runs what is ready without waiting for the host, so the list checked next has to come from
  // memory.
  runUntilIdle();
  ASSERT_GT(shown_.size(), before);
  // The first list of the new instance is the host's last one and not the older index from the
  // device.
  EXPECT_EQ(idsOf(shown_[before]), (std::vector<std::string>{"s-1", "s-2"}));
  // Lets the new instance's round finish before the fixture is taken down.
  ASSERT_TRUE(untilReal([&] { return !status().attemptId; }));
}

TEST_F(AgentSessionsStreamTest, a_host_whose_catalog_cannot_serve_is_listed_by_the_stream_in_the_same_attempt) {
  // Three ways for the catalog to fail a client. In each the host itself can be reached, so its
  // files can still be listed.
  struct Case {
    const char* name;
    // Runs before the stream starts.
    std::function<void()> prepare;
  };
  const std::vector<Case> cases = {
      {"no endpoint file", [] {}},
      {"a token the server does not know",
       [this] {
         awaitReal(server_->start());
         auto endpoint = parseJson(test::readWholeFile(endpointPath()));
         // The file still names the right port, so the server is reached and it is the token that
         // gets refused.
         endpoint["token"] = std::string(64, 'f');
         std::ofstream(endpointPath(), std::ios::trunc) << toJsonText(endpoint);
       }},
      {"a catalog never filled", [this] { awaitReal(server_->start()); }},
  };
  // A transcript in the host's home and not in the catalog store: finding it proves that the files
  // were listed.
  writeFinishedClaude(kDone, "Ship it", kStart - 600);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new run knows no endpoint of the last one.
    restartRun();
    // Has to come after the restart and before the stream starts, which looks for the endpoint
    // file.
    c.prepare();
    attempts_.clear();
    followStatus();
    watch();
    ASSERT_TRUE(untilReal([&] { return roundEnded(); }));

    EXPECT_EQ(idsOf(shown_.back()), std::vector<std::string>{kDone});
    EXPECT_EQ(shown_.back().sessions->front().title, "Ship it");
    EXPECT_FALSE(shown_.back().stale);
    // A second id would mean that the catalog round had ended its attempt and the listing had
    // begun another.
    EXPECT_EQ(attempts_.size(), 1u) << "the listing went on with the catalog round's attempt";
    EXPECT_FALSE(status().lastFailure);
    EXPECT_TRUE(status().lastSuccessAtMs);
    // The catalog round leaves its token here for the listing to go on with; one left over would
    // mean that nobody took it up.
    EXPECT_TRUE(real_->read(agentSessionRoundsProvider)->handedOverTokens.empty());
    EXPECT_EQ(cachedIds(), std::vector<std::string>{kDone}) << "the listing's sessions reach the database";
    // The whole list: an empty project would read as empty, not as loading.
    const auto page = awaitReal(database()->watchHostCatalogProjectPage(kHost, kProject).first());
    ASSERT_TRUE(page);
    EXPECT_FALSE(page->hasMore);
    watch_.close();
    statusWatch_.close();
    if (server_) awaitReal(server_->dispose());
    // The disposed server is replaced by one not yet started, and the endpoint file is removed, so
    // the next case does not find the port of a server that is gone.
    server_ = std::make_unique<HostSessionCatalogServer>(*catalog_, endpointPath());
    std::filesystem::remove(endpointPath());
  }
}

TEST_F(AgentSessionsStreamTest, a_host_that_never_connects_fails_the_stream_unless_a_list_is_stored) {
  // The project and its host stay known, but nothing answers the connection.
  sshd_->stop();
  struct Case {
    const char* name;
    SessionIndexPtr stored;
  };
  // The order matters: a restarted run keeps the database, so the case with nothing stored has to
  // come before the one that stores an index.
  const std::vector<Case> cases = {{"nothing stored", nullptr}, {"an index stored", indexWith(kOld, kStartMs)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restartRun();
    if (c.stored) storeIndex(c.stored);
    watch();
    // Either outcome ends the wait, an error or a stale list, so a wrong one fails the checks
    // below instead of running into the limit.
    ASSERT_TRUE(runUntil([&] { return !errors_.empty() || (!shown_.empty() && shown_.back().stale); }, minutes(5)));
    if (!c.stored) {
      ASSERT_FALSE(errors_.empty());
      const std::exception_ptr error = errors_.front();
      // The watcher must get the typed error and not a general one from the connection attempt.
      const auto* notConnected = errorAs<HostNotConnectedError>(error);
      ASSERT_NE(notConnected, nullptr) << describeError(error);
      EXPECT_EQ(notConnected->message(), "Host not connected");
    } else {
      EXPECT_TRUE(errors_.empty());
      EXPECT_EQ(idsOf(shown_.back()), std::vector<std::string>{kOld});
      EXPECT_FALSE(shown_.back().presenceKnown);
    }
    EXPECT_EQ(status().lastFailure, SessionListTransportFailure::hostNotConnected);
    EXPECT_FALSE(real_->read(sessionListSharedStateProvider)->firstRoundSettled(key()))
        << "a round that never reached the host settles nothing";
    watch_.close();
  }
}

TEST_F(AgentSessionsStreamTest, a_listing_past_45_s_or_a_fetch_past_90_s_shows_the_last_good_list_stale) {
  // A real link to the sshd inside a handle that can hold back chosen commands.
  auto link = std::make_shared<test::InterceptingHandle>(run(test::connectToSshd(*sshd_, root_.path())));
  // The predicate below refers to this variable, so a case chooses what to hold by assigning to
  // it. An empty value has to be ruled out there, as find("") matches in any script.
  std::string held;
  link->holdRun = [&held](const std::string& command) {
    return !held.empty() && scriptOf(command).find(held) != std::string::npos;
  };
  runOverrides_.push_back(sshConnectorProvider.overrideWithValue(std::make_shared<test::OneLinkConnector>(link)));
  restartRun();
  writeFinishedClaude(kDone, "Ship it", kStart - 600);
  watch();
  // The first round has to succeed, because its list is the last good one that the cases fall back
  // on.
  ASSERT_TRUE(runUntil([&] { return roundEnded(); }, minutes(5)));
  ASSERT_FALSE(shown_.back().stale);

  struct Case {
    const char* name;
    std::string held;
    Duration limit;
  };
  // Each marker is text found in the script of the step to be held, with the time after which the
  // round gives that step up.
  const std::vector<Case> cases = {{"a listing", "###PI_LS_OK", seconds(45)}, {"a fetch", "###FETCH_OK", seconds(90)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A session file newer than the last round; without it the listing would find no change and
    // the fetch case would have nothing to hold.
    writeFinishedClaude(kNew, "Next", kStart + 10);  // something to fetch
    held = c.held;
    const MonoTime started = clock().monotonicNow();
    real_->invalidate(agentSessionsProvider(key()));
    ASSERT_TRUE(runUntil([&] { return !shown_.empty() && shown_.back().stale && !status().attemptId; }, minutes(5)));
    EXPECT_GE(clock().monotonicNow() - started, c.limit);
    // The round must neither give up early nor drag on: the listing ends between 45 and 55 s, the
    // fetch between 90 and 100 s.
    EXPECT_LT(clock().monotonicNow() - started, c.limit + seconds(10));
    // The new session is missing because the held step kept its round from finishing.
    EXPECT_EQ(idsOf(shown_.back()), std::vector<std::string>{kDone}) << "the last good list";
    EXPECT_FALSE(shown_.back().presenceKnown);
    EXPECT_TRUE(shown_.back().tmuxTerminalSessionIds->empty());
    EXPECT_EQ(status().lastFailure, SessionListTransportFailure::timeout);
    held.clear();
  }
}

TEST_F(AgentSessionsStreamTest, a_stream_gone_while_it_lists_the_host_ends_its_attempt) {
  auto link = std::make_shared<test::InterceptingHandle>(run(test::connectToSshd(*sshd_, root_.path())));
  bool listingHeld = false;
  // Holds each listing command and notes that one was reached, so the test can close the stream in
  // the middle of it.
  link->holdRun = [&](const std::string& command) {
    const bool listing = scriptOf(command).find("###PI_LS_OK") != std::string::npos;
    listingHeld = listingHeld || listing;
    return listing;
  };
  runOverrides_.push_back(sshConnectorProvider.overrideWithValue(std::make_shared<test::OneLinkConnector>(link)));
  restartRun();
  writeFinishedClaude(kDone, "Ship it", kStart - 600);
  followStatus();
  watch();
  // The catalog server was not started, so by now the round has gone over to listing and the
  // attempt is in the stream's hands.
  ASSERT_TRUE(runUntil([&] { return listingHeld; }, minutes(1)));
  ASSERT_TRUE(status().attemptId);
  EXPECT_EQ(status().phase, SessionRefreshPhase::refreshing);

  watch_.close();
  // Closing the only watcher is not enough by itself; the flush carries out the disposal of the
  // stream before the status is checked.
  real_->flush();
  runUntilIdle();
  EXPECT_FALSE(status().attemptId) << "the listing's attempt ended with its stream";
  EXPECT_EQ(status().phase, SessionRefreshPhase::idle);
  EXPECT_EQ(attempts_.size(), 1u);
  EXPECT_TRUE(real_->read(agentSessionRoundsProvider)->legacyWaiters.empty());
}

TEST_F(AgentSessionsStreamTest, stars_the_host_keeps_for_the_project_join_the_accounts_in_a_listing_round) {
  writeFinishedClaude(kDone, "Ship it", kStart - 600);
  HostSessionRegistry registry;
  registry.revision = 3;
  // Both stars are Claude sessions with the same title and time; they differ in id, project and
  // role.
  const auto star = [](std::string id, std::string path, SessionListRole role) {
    return HostSessionStar{.sessionKind = "agent",
                           .agent = AgentKind::claude,
                           .sessionId = std::move(id),
                           .projectPath = std::move(path),
                           .title = "Ship it",
                           .listRole = role,
                           .updatedAtMs = kStartMs - 1000};
  };
  // The second star belongs to another project and must not be taken over by a round of this one.
  for (const HostSessionStar& given : {star(kDone, kProject, SessionListRole::pinned),
                                       star(kOld, "/srv/other", SessionListRole::starred)}) {
    registry.stars.emplace(given.key(), given);
  }
  host_.writeFile(".vessalink/session-index-v1.json", encodeHostSessionRegistry(registry), kStart - 600);
  // The account's stars, once the signed-in profile is known.
  std::optional<std::vector<StarredSession>> starred;
  const auto subscription = real_->listen(
      starredSessionsProvider,
      [&](const auto&, const auto& next) {
        if (const auto* rows = next.valueOrNull()) starred = *rows;
      },
      true);
  // The stars depend on the signed-in profile, so the test first waits for an empty list and can
  // then be sure that the star came with the round.
  ASSERT_TRUE(untilReal([&] { return starred.has_value(); }));
  ASSERT_TRUE(starred->empty());
  watch();
  // The round's end and the change of the starred list arrive separately, so both are waited for.
  ASSERT_TRUE(untilReal([&] { return roundEnded() && !starred->empty(); }));
  ASSERT_EQ(starred->size(), 1u) << "only the stars of the listed project";
  EXPECT_EQ(starred->front().sessionId, kDone);
  // The host's star has just a path; the local project's id is filled in when it is adopted.
  EXPECT_EQ(starred->front().projectId, projectId_);
  EXPECT_EQ(starred->front().hostId, kHost);
  EXPECT_EQ(starred->front().listRole, "pinned");
}

// The host runs its own tmux server, where the user started a Grok agent.
class GrokAdoptionStreamTest : public AgentSessionsStreamTest {
 protected:
  // The tmux fixture has to exist before the base SetUp runs, since that calls hostOptions(),
  // which reads its directory.
  void SetUp() override {
    if (!test::TmuxFixture::available() || test::findHostTool("python3").empty()) {
      GTEST_SKIP() << "tmux or python3 is not installed";
    }
    tmux_ = std::make_unique<test::TmuxFixture>();
    AgentSessionsStreamTest::SetUp();
  }
  // Gives the host's sessions the fixture's tmux directory, so rounds see the tmux server in which
  // the test starts the agent.
  test::SshdOptions hostOptions() override {
    return test::SshdOptions{.sessionHome = host_.home(), .tmuxTmpDir = tmux_->tmuxTmpDir()};
  }

  std::unique_ptr<test::TmuxFixture> tmux_;
};

TEST_F(GrokAdoptionStreamTest, a_grok_agent_taken_into_tmux_by_a_round_has_the_projects_discovered_again) {
  // A copy of sleep named grok, started by the user in a tmux session of theirs.
  const auto grok = root_.path() / "grok";
  std::filesystem::copy_file(test::findHostTool("sleep"), grok);
  const auto pidFile = root_.path() / "grok.pid";
  // The shell puts the program in the background to learn its pid from $!, and its wait keeps the
  // tmux session open for as long as the program runs.
  tmux_->newSession("my grok", "sh -c '" + grok.string() + " 600 & echo $! > " + pidFile.string() + "; wait'");
  std::string pid;
  ASSERT_TRUE(untilReal([&] {
    pid = test::readWholeFile(pidFile);
    // The file may be read before it is fully written; the newline that echo adds last shows that
    // the pid is complete.
    return !pid.empty() && pid.back() == '\n';
  }));
  // The pid goes into the JSON below as a bare number, so the newline has to go.
  pid.pop_back();
  // Counts how often the provider reports loading, which it does when the projects are discovered
  // again.
  int discoveries = 0;
  const auto discovery = real_->listen(
      discoveryProvider, [&](const auto&, const auto& next) { discoveries += next.isLoading() ? 1 : 0; }, true);
  // The first round runs before the host has any Grok files, so the count taken after it covers
  // the discoveries that are not due to the takeover.
  watch();
  ASSERT_TRUE(untilReal([&] { return roundEnded(); }));
  runUntilIdle();
  const int before = discoveries;

  test::writeGrokSessions(host_, grokSessionDirectoryName(kProject), {{.id = kNew, .cwd = kProject, .title = "Grok work"}},
                          kStart - 100);
  // Ties the session id to the pid of the running process, which is how a round can tell which
  // process belongs to the session.
  test::writeGrokActiveSessions(host_, R"([{"session_id":")" + kNew + R"(","cwd":")" + kProject + R"(","pid":)" + pid + "}]",
                                kStart - 100);
  real_->invalidate(agentSessionsProvider(key()));
  // A tmux session named after the agent session shows the takeover; until now the agent ran in
  // the user's own session.
  ASSERT_TRUE(untilReal([&] { return tmux_->hasSession(agentSessionName(kNew)); })) << "the round did not take the agent over";
  ASSERT_TRUE(untilReal([&] { return roundEnded(); }));
  // Lets a discovery asked for at the end of the round start before it is counted.
  runUntilIdle();
  EXPECT_GT(discoveries, before) << "the projects were not discovered again";
}

}  // namespace
}  // namespace vessa
