#include "services/discovery/session_discovery_round.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "core/text/base64.h"
#include "data/chat/raw_transcript_store.h"
#include "domain/discovery_claude/claude_session_discovery.h"
#include "services/discovery/session_index_store.h"
#include "services/ssh/ssh_session_connector.h"
#include "support/claude_transcript_lines.h"
#include "domain/discovery_grok/grok_session_discovery.h"
#include "domain/host_sessions/tmux_launch.h"
#include "support/antigravity_home_fixture.h"
#include "support/codex_home_fixture.h"
#include "support/file_helpers.h"
#include "support/intercepting_link.h"
#include "support/grok_home_fixture.h"
#include "support/pi_home_fixture.h"
#include "support/real_time_run.h"
#include "support/host_script_harness.h"
#include "support/loop_test.h"
#include "support/sshd_fixture.h"
#include "support/temp_dir.h"
#include "support/tmux_fixture.h"

namespace vessa {
namespace {

using test::claudePromptLine;
using test::claudeReplyLine;

// The loop's virtual wall clock starts here.
constexpr long long kStart = 1767225600;
const std::string kProject = "/work/my app's \"100%\"";
const std::string kDone = "0a1b2c3d-0000-4000-8000-00000000000a";
const std::string kBusy = "0a1b2c3d-0000-4000-8000-00000000000b";

std::string idOf(int number) {
  char id[64];
  std::snprintf(id, sizeof id, "0a1b2c3d-0000-4000-8000-%012d", number);
  return id;
}

// The script a command carries.
std::string scriptOf(const std::string& command) {
  return base64Decode(command.substr(command.rfind(' ') + 1)).value_or("");
}

const AgentSessionRef* find(const SessionDiscoveryResult& result, const std::string& id) {
  for (const auto& session : result.sessions) {
    if (session.id == id) return &session;
  }
  return nullptr;
}

// A fake agent home served by a private sshd, and the rounds of one device
// with their index store in a directory of their own.
class SessionDiscoveryRoundTest : public test::LoopTest {
 protected:
  void SetUp() override {
    if (!test::SshdFixture::available()) GTEST_SKIP() << "sshd is not installed";
    sshd_ = std::make_unique<test::SshdFixture>(test::SshdOptions{.sessionHome = host_.home()});
    handle_ = connect();
  }
  std::shared_ptr<SshHandle> connect() {
    SshSessionConnector connector(HostKeyFiles{keys_ / "user_known_hosts", keys_ / "known_hosts"});
    return run(connector.connect(sshd_->hostConfig(), sshd_->privateKey()));
  }
  void TearDown() override {
    if (handle_) handle_->close();
  }

  std::filesystem::path transcript(const std::string& id, const std::string& project = kProject) {
    return std::filesystem::path(".claude/projects") / claudeProjectDirName(project) / (id + ".jsonl");
  }
  void write(const std::string& id, const std::string& content, long long mtime) {
    host_.writeFile(transcript(id), content, mtime);
  }
  static SessionDiscoveryRequest request(std::vector<std::string> priorityIds = {}) {
    return SessionDiscoveryRequest{.hostId = "h1",
                                   .projectPath = kProject,
                                   .knownProjectPaths = {kProject, kProject + "-old", kProject + "/nested"},
                                   .priorityIds = std::move(priorityIds)};
  }
  SessionDiscoveryResult round(SessionDiscoveryRounds& rounds, std::vector<std::string> priorityIds = {}) {
    return await(rounds.run(handle_, request(std::move(priorityIds))));
  }
  // As after a restart: a new raw store over the same directory.
  std::shared_ptr<SessionIndexStore> newStore() {
    return std::make_shared<SessionIndexStore>(std::make_shared<RawTranscriptStore>(storeDir_ / "agent_raw"));
  }

  test::TempDir root_;
  test::FakeAgentHost host_{root_.path()};
  test::TempDir keys_;
  test::TempDir storeDir_;
  std::unique_ptr<test::SshdFixture> sshd_;
  std::shared_ptr<SshHandle> handle_;
};

TEST_F(SessionDiscoveryRoundTest, claude_sessions_come_back_with_titles_and_activity_and_are_stored) {
  write(kDone, claudePromptLine("Hello there", kStart - 900) + claudeReplyLine("Hi **you**", kStart - 840), kStart - 840);
  write(kBusy, claudePromptLine("Build it", kStart - 60), kStart - 60);
  // A project beside it whose name only starts the same, and a nested one.
  host_.writeFile(transcript(idOf(1), kProject + "-old"), claudePromptLine("Other", kStart - 60), kStart - 60);
  host_.writeFile(transcript(idOf(2), kProject + "/nested"), claudePromptLine("Nested", kStart - 60), kStart - 60);

  SessionDiscoveryRounds rounds(newStore());
  const SessionDiscoveryResult result = round(rounds);
  EXPECT_TRUE(result.fullListing);
  ASSERT_EQ(result.sessions.size(), 2u);
  const AgentSessionRef* done = find(result, kDone);
  ASSERT_NE(done, nullptr);
  EXPECT_EQ(done->title, "Hello there");
  EXPECT_EQ(done->activityState, SessionActivityState::completed);
  EXPECT_EQ(done->replyPreview, "Hi you");
  EXPECT_EQ(done->model, "claude-x");
  EXPECT_EQ(done->filePath, (host_.home() / transcript(kDone)).string());
  const AgentSessionRef* busy = find(result, kBusy);
  ASSERT_NE(busy, nullptr);
  EXPECT_EQ(busy->title, "Build it");
  EXPECT_EQ(busy->activityState, SessionActivityState::working);
  EXPECT_EQ(busy->activityAt, Instant::fromSecondsSinceEpoch(kStart - 60, true).toLocal());
  EXPECT_TRUE(result.index->pending.empty());

  // What a later start of the program reads back, file facts included.
  const SessionIndexPtr stored = run(newStore()->read("h1", kProject, {kProject + "/nested"}));
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(encodeSessionIndex(*stored), encodeSessionIndex(*result.index));
  const auto entry = stored->entries.find("claude:" + kDone);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->mtimeMs, (kStart - 840) * 1000);
  EXPECT_EQ(entry->size, static_cast<std::int64_t>(std::filesystem::file_size(host_.home() / transcript(kDone))));
  EXPECT_EQ(entry->titleScan, TitleScan::done);
}

TEST_F(SessionDiscoveryRoundTest, codex_threads_of_the_project_join_the_claude_sessions) {
  write(kDone, claudePromptLine("Hello there", kStart - 900) + claudeReplyLine("Hi", kStart - 840), kStart - 840);
  const std::string codexId = idOf(10);
  test::writeCodexHome(host_,
                       {{.id = codexId, .cwd = kProject, .name = "Codex work", .updatedAtMs = (kStart - 100) * 1000},
                        {.id = idOf(11), .cwd = kProject + "/nested", .updatedAtMs = (kStart - 100) * 1000}},
                       true, kStart - 100);

  SessionDiscoveryRounds rounds(newStore());
  const SessionDiscoveryResult result = round(rounds);
  ASSERT_EQ(result.sessions.size(), 2u);
  const AgentSessionRef* codex = find(result, codexId);
  ASSERT_NE(codex, nullptr);
  EXPECT_EQ(codex->agent, AgentKind::codex);
  EXPECT_EQ(codex->title, "Codex work");
  EXPECT_EQ(codex->replyPreview, "Done");
  EXPECT_TRUE(result.index->pending.empty());
  const auto entry = result.index->entries.find("codex:" + codexId);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->mtimeMs, (kStart - 100) * 1000);

  // Without the database the rollout scan still finds it, and the full
  // listing it stands in for does not drop what the index holds.
  std::filesystem::remove(host_.home() / ".codex/state_5.sqlite");
  advance(std::chrono::milliseconds(kFullListingIntervalMs));
  const SessionDiscoveryResult scanned = round(rounds);
  ASSERT_NE(find(scanned, codexId), nullptr);
  EXPECT_EQ(find(scanned, codexId)->title, "Codex work");
  EXPECT_FALSE(scanned.index->entries.find("codex:" + codexId)->missingSinceMs);
}

TEST_F(SessionDiscoveryRoundTest, grok_sessions_are_listed_and_read_in_one_go) {
  test::writeGrokSessions(host_, grokSessionDirectoryName(kProject),
                          {{.id = idOf(20), .cwd = kProject, .title = "Grok work"},
                           {.id = idOf(21), .title = "Live grok", .live = true}},
                          kStart - 100);
  SessionDiscoveryRounds rounds(newStore());
  const SessionDiscoveryResult result = round(rounds);
  ASSERT_EQ(result.sessions.size(), 2u);
  ASSERT_NE(find(result, idOf(20)), nullptr);
  EXPECT_EQ(find(result, idOf(20))->title, "Grok work");
  EXPECT_EQ(find(result, idOf(21))->title, "Live grok");
  EXPECT_TRUE(result.index->pending.empty());
  // Nothing changed: the next round stores nothing new.
  const SessionDiscoveryResult again = round(rounds);
  EXPECT_EQ(again.index, result.index);
}

TEST_F(SessionDiscoveryRoundTest, an_active_grok_session_in_a_tmux_session_of_the_user_is_taken_over) {
  if (!test::TmuxFixture::available() || test::findHostTool("python3").empty()) {
    GTEST_SKIP() << "tmux or python3 is not installed";
  }
  test::TmuxFixture tmux;
  handle_->close();
  sshd_ = std::make_unique<test::SshdFixture>(
      test::SshdOptions{.sessionHome = host_.home(), .tmuxTmpDir = tmux.tmuxTmpDir()});
  SshSessionConnector connector(HostKeyFiles{keys_ / "user_known_hosts", keys_ / "known_hosts"});
  handle_ = run(connector.connect(sshd_->hostConfig(), sshd_->privateKey()));

  // A copy of sleep named grok, started by the user in a tmux session of theirs.
  const auto grok = root_.path() / "grok";
  std::filesystem::copy_file(test::findHostTool("sleep"), grok);
  const auto pidFile = root_.path() / "grok.pid";
  tmux.newSession("my grok", "sh -c '" + grok.string() + " 600 & echo $! > " + pidFile.string() + "; wait'");
  std::string pid;
  ASSERT_TRUE(test::runUntilRealTime(loop(), clock(), [&] {
    pid = test::readWholeFile(pidFile);
    return !pid.empty() && pid.back() == '\n';
  }));
  pid.pop_back();
  test::writeGrokSessions(host_, grokSessionDirectoryName(kProject),
                          {{.id = idOf(20), .cwd = kProject, .title = "Grok work"}}, kStart - 100);
  test::writeGrokActiveSessions(host_,
                                R"([{"session_id":")" + idOf(20) + R"(","cwd":")" + test::jsonEscaped(kProject) +
                                    R"(","pid":)" + pid + "}]",
                                kStart - 100);

  SessionDiscoveryRounds rounds(newStore());
  EXPECT_EQ(round(rounds).adoptedGrokSessionIds, std::set<std::string>{idOf(20)});
  EXPECT_TRUE(tmux.hasSession(agentSessionName(idOf(20))));
  EXPECT_FALSE(tmux.hasSession("my grok"));
  EXPECT_TRUE(round(rounds).adoptedGrokSessionIds.empty());  // already there
  handle_->close();
  handle_.reset();
  sshd_.reset();
}

TEST_F(SessionDiscoveryRoundTest, pi_sessions_are_listed_then_fetched) {
  const std::string id = idOf(30);
  test::writePiSession(host_, {".omp/agent/sessions/x/" + id + ".jsonl", id, kProject, "OMP work"}, kStart - 100);
  test::writePiSession(host_, {".pi/agent/sessions/x/" + idOf(31) + ".jsonl", idOf(31), kProject + "/nested"},
                       kStart - 100);
  SessionDiscoveryRounds rounds(newStore());
  // A parent project among the known ones excludes nothing here.
  SessionDiscoveryRequest withParent = request();
  withParent.knownProjectPaths.push_back("/work");
  const SessionDiscoveryResult result = await(rounds.run(handle_, withParent));
  ASSERT_EQ(result.sessions.size(), 1u);
  EXPECT_EQ(result.sessions[0].id, id);
  EXPECT_EQ(result.sessions[0].piFlavor, PiFlavor::omp);
  EXPECT_EQ(result.sessions[0].title, "OMP work");
  EXPECT_TRUE(result.index->pending.empty());
}

TEST_F(SessionDiscoveryRoundTest, the_sessions_of_all_five_agents_in_one_project_are_listed) {
  const std::string project = "/work/five agents";
  SessionDiscoveryRequest five = request();
  five.projectPath = project;
  host_.writeFile(transcript(kDone, project), claudePromptLine("Claude work", kStart - 900), kStart - 900);
  test::writeCodexHome(host_, {{.id = idOf(10), .cwd = project, .name = "Codex work", .updatedAtMs = kStart * 1000}},
                       true, kStart - 100);
  test::writeGrokSessions(host_, grokSessionDirectoryName(project), {{.id = idOf(20), .cwd = project, .title = "Grok work"}},
                          kStart - 100);
  test::writePiSession(host_, {".pi/agent/sessions/x/" + idOf(30) + ".jsonl", idOf(30), project}, kStart - 100);
  test::writeAntigravityConversation(host_, {"agy-conversation", "file:///work/five%20agents", "Antigravity work"},
                                     kStart - 100);

  SessionDiscoveryRounds rounds(newStore());
  const SessionDiscoveryResult result = await(rounds.run(handle_, five));
  std::set<AgentKind> agents;
  for (const AgentSessionRef& session : result.sessions) agents.insert(session.agent);
  EXPECT_EQ(agents, (std::set<AgentKind>{AgentKind::claude, AgentKind::codex, AgentKind::grok, AgentKind::pi,
                                         AgentKind::antigravity}));
  ASSERT_NE(find(result, "agy-conversation"), nullptr);
  EXPECT_EQ(find(result, "agy-conversation")->title, "Antigravity work");
  EXPECT_TRUE(result.index->pending.empty());
}

TEST_F(SessionDiscoveryRoundTest, later_rounds_fetch_what_changed_and_full_ones_drop_what_went_away) {
  const std::string done = claudePromptLine("Hello there", kStart - 900) + claudeReplyLine("Hi", kStart - 840);
  write(kDone, done, kStart - 840);
  write(kBusy, claudePromptLine("Build it", kStart - 60), kStart - 60);
  SessionDiscoveryRounds rounds(newStore());
  round(rounds);

  // Same size and time: unchanged, so not read again. A new line with a
  // newer time is.
  std::string same = done;
  same.replace(same.find("Hello"), 5, "Hallo");
  write(kDone, same, kStart - 840);
  write(kBusy, claudePromptLine("Build it", kStart - 60) + R"({"type":"custom-title","customTitle":"Renamed"})" "\n", kStart + 5);
  advance(seconds(10));
  SessionDiscoveryResult result = round(rounds);
  EXPECT_FALSE(result.fullListing);
  EXPECT_EQ(find(result, kDone)->title, "Hello there");
  EXPECT_EQ(find(result, kBusy)->title, "Renamed");

  std::filesystem::remove(host_.home() / transcript(kBusy));
  advance(seconds(10));
  result = round(rounds);
  EXPECT_FALSE(result.fullListing);
  EXPECT_NE(find(result, kBusy), nullptr) << "an incremental listing cannot tell a file went away";
  advance(seconds(60));
  result = round(rounds);
  EXPECT_TRUE(result.fullListing);
  EXPECT_NE(find(result, kBusy), nullptr) << "kept for 5 minutes after a full listing first missed it";
  EXPECT_TRUE(result.removedKeys.empty());
  advance(seconds(301));
  result = round(rounds);
  EXPECT_TRUE(result.fullListing);
  EXPECT_EQ(result.removedKeys, std::set<std::string>{"claude:" + kBusy});
  EXPECT_EQ(find(result, kBusy), nullptr);
  EXPECT_EQ(run(newStore()->read("h1", kProject, {kProject + "/nested"}))->entries.size(), 1u);
}

TEST_F(SessionDiscoveryRoundTest, a_round_fetches_one_bounded_batch_asked_for_sessions_first) {
  for (int i = 0; i < 32; ++i) write(idOf(i), claudePromptLine("Task " + std::to_string(i), kStart - 3600 + i), kStart - 3600 + i);
  SessionDiscoveryRounds rounds(newStore());
  // Newest first, but the asked-for oldest one before all of them.
  SessionDiscoveryResult result = round(rounds, {idOf(0)});
  EXPECT_EQ(result.sessions.size(), 30u);
  EXPECT_NE(find(result, idOf(0)), nullptr);
  EXPECT_NE(find(result, idOf(31)), nullptr);
  ASSERT_EQ(result.index->pending.size(), 2u);
  EXPECT_EQ(find(result, idOf(1)), nullptr);

  advance(seconds(5));
  result = round(rounds);
  EXPECT_EQ(result.sessions.size(), 32u);
  EXPECT_TRUE(result.index->pending.empty());
  EXPECT_EQ(find(result, idOf(1))->title, "Task 1");
}

TEST_F(SessionDiscoveryRoundTest, a_large_transcript_without_a_title_in_its_last_window_is_marked_unscanned) {
  std::string filler;
  const std::string line = R"({"type":"progress","data":")" + std::string(1000, 'x') + "\"}\n";
  while (filler.size() <= static_cast<std::size_t>(kClaudeWindowedFileBytes)) filler += line;
  write(kDone, filler + claudeReplyLine("Done", kStart - 120), kStart - 120);
  write(kBusy, filler.substr(0, 100 * line.size()) + claudeReplyLine("Done", kStart - 120), kStart - 120);
  SessionDiscoveryRounds rounds(newStore());
  const SessionDiscoveryResult result = round(rounds);
  ASSERT_EQ(result.sessions.size(), 2u);
  EXPECT_EQ(result.index->entries.find("claude:" + kDone)->titleScan, TitleScan::skipped);
  EXPECT_EQ(result.index->entries.find("claude:" + kBusy)->titleScan, TitleScan::none);
}

TEST_F(SessionDiscoveryRoundTest, a_failed_round_leaves_the_stored_index_as_it_was) {
  write(kDone, claudePromptLine("Hello there", kStart - 900), kStart - 840);
  SessionDiscoveryRounds rounds(newStore());
  const SessionIndexPtr before = round(rounds).index;

  write(idOf(7), claudePromptLine("New", kStart), kStart);
  handle_->close();
  advance(seconds(61));
  auto failed = rounds.run(handle_, request());
  ASSERT_TRUE(runUntil([&] { return failed.isCompleted(); }));
  const std::exception_ptr error = failed.error();
  EXPECT_NE(errorAs<SshStateError>(error), nullptr) << describeError(error);
  const SessionIndexPtr stored = run(newStore()->read("h1", kProject, {kProject + "/nested"}));
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(encodeSessionIndex(*stored), encodeSessionIndex(*before));
}

TEST_F(SessionDiscoveryRoundTest, the_listings_share_one_time_limit_and_so_do_the_fetches) {
  struct Case {
    const char* name;
    std::vector<std::string> held;
    Duration limit;
  };
  // Two held commands of one group fail the round once, at the group's limit.
  const std::vector<Case> cases = {
      {"pi and grok listings", {"###PI_LS_OK", "__GROK_OK__"}, kListingTimeLimit},
      {"claude and pi fetches", {"###FETCH_OK", "###PI_FETCH_OK"}, kFetchTimeLimit},
  };
  write(kDone, claudePromptLine("Hello there", kStart - 900), kStart - 840);
  test::writePiSession(host_, {".pi/agent/sessions/x/" + idOf(30) + ".jsonl", idOf(30), kProject}, kStart - 100);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto held = std::make_shared<test::InterceptingHandle>(handle_);
    held->holdRun = [&c](const std::string& command) {
      return std::ranges::any_of(c.held, [&](const std::string& marker) {
        return scriptOf(command).find(marker) != std::string::npos;
      });
    };
    SessionDiscoveryRounds rounds(newStore());
    const MonoTime started = clock().monotonicNow();
    const std::exception_ptr error = failureOf(rounds.run(held, request()));
    const auto* timeout = errorAs<TimeoutError>(error);
    ASSERT_NE(timeout, nullptr) << describeError(error);
    EXPECT_GE(clock().monotonicNow() - started, c.limit);
    EXPECT_LT(clock().monotonicNow() - started, c.limit + seconds(5));
    EXPECT_EQ(run(newStore()->read("h1", kProject, {kProject + "/nested"})), nullptr) << "nothing stored";
    held->close();
    handle_ = connect();
  }
}

TEST_F(SessionDiscoveryRoundTest, a_selected_session_is_fetched_with_its_list_neighbours) {
  const auto task = [](int i) {
    return claudePromptLine("Task " + std::to_string(i), kStart - 3600 + i) + claudeReplyLine("First", kStart - 3600 + i);
  };
  for (int i = 0; i < 32; ++i) write(idOf(i), task(i), kStart - 3600 + i);
  SessionDiscoveryRounds rounds(newStore());
  round(rounds);
  advance(seconds(5));
  ASSERT_EQ(round(rounds).sessions.size(), 32u);

  // Every transcript changed: 32 to fetch, 30 at a time, the newest first.
  for (int i = 0; i < 32; ++i) {
    write(idOf(i), task(i) + claudeReplyLine("Again", kStart + 10 + i), kStart + 10 + i);
  }
  advance(seconds(5));
  SessionDiscoveryRequest selected = request();
  selected.selectedIds = {idOf(1)};
  const SessionDiscoveryResult result = await(rounds.run(handle_, selected));
  EXPECT_FALSE(result.fullListing);
  EXPECT_EQ(find(result, idOf(1))->replyPreview, "Again");
  EXPECT_EQ(find(result, idOf(0))->replyPreview, "Again") << "listed after the selected one";
  EXPECT_EQ(find(result, idOf(2))->replyPreview, "Again") << "listed before the selected one";
  EXPECT_EQ(find(result, idOf(3))->replyPreview, "First") << "left for the next batch";
  EXPECT_EQ(result.index->pending.size(), 2u);
}

TEST_F(SessionDiscoveryRoundTest, a_working_session_is_read_again_at_most_once_a_minute) {
  // A tool call in flight: working, with the model known.
  const std::string working = claudePromptLine("Build it", kStart - 60) + R"({"type":"assistant","timestamp":")" +
                              test::claudeTimestamp(kStart - 50) +
                              R"(","message":{"id":"m","role":"assistant","model":"claude-x","stop_reason":"tool_use",)"
                              R"("content":[{"type":"tool_use","id":"t","name":"Bash","input":{}}]}})" "\n";
  write(kBusy, working, kStart - 60);
  auto counted = std::make_shared<test::InterceptingHandle>(handle_);
  int fetches = 0;
  counted->beforeRun = [&](const std::string& command) {
    const std::string script = scriptOf(command);
    fetches += script.find("###FETCH_OK") != std::string::npos && script.find(kBusy) != std::string::npos;
  };
  const auto fetchesOfBusy = [&] { return fetches; };
  SessionDiscoveryRounds rounds(newStore());
  const auto roundAfter = [&](Duration wait) {
    advance(wait);
    return await(rounds.run(counted, request()));
  };
  EXPECT_EQ(roundAfter(seconds(0)).sessions.at(0).activityState, SessionActivityState::working);
  EXPECT_EQ(fetchesOfBusy(), 1) << "queued by the listing";
  roundAfter(seconds(30));
  EXPECT_EQ(fetchesOfBusy(), 2) << "unchanged, but working and not read since it was indexed";
  roundAfter(seconds(30));
  roundAfter(seconds(29));
  EXPECT_EQ(fetchesOfBusy(), 2) << "read less than a minute ago";
  const SessionDiscoveryResult again = roundAfter(seconds(1));
  EXPECT_EQ(fetchesOfBusy(), 3) << "a minute after it was last read";
  EXPECT_EQ(again.sessions.at(0).activityState, SessionActivityState::working);
}

TEST_F(SessionDiscoveryRoundTest, a_full_listing_runs_a_minute_after_the_last_one_the_caller_names) {
  write(kDone, claudePromptLine("Hello there", kStart - 900), kStart - 840);
  SessionDiscoveryRounds rounds(newStore());
  const SessionIndexPtr start = round(rounds).index;
  const std::int64_t nowMs = clock().now().millisecondsSinceEpoch();
  for (const auto& [sinceFull, full] : {std::pair{59999, false}, std::pair{60000, true}}) {
    SessionDiscoveryRequest named = request();
    named.startIndex = start;
    named.lastFullListingAtMs = nowMs - sinceFull;
    EXPECT_EQ(await(rounds.run(handle_, named)).fullListing, full) << sinceFull << " ms after the last one";
  }
}

TEST_F(SessionDiscoveryRoundTest, a_round_reports_its_index_after_listing_and_after_fetching_with_spawned_sessions_marked) {
  write(kDone, claudePromptLine("Hello there", kStart - 900) + claudeReplyLine("Hi", kStart - 840), kStart - 840);
  write(kBusy, claudePromptLine("Build it", kStart - 60) + claudeReplyLine("Built", kStart - 50), kStart - 50);
  std::vector<SessionIndexPtr> listed;
  std::vector<SessionIndexPtr> fetched;
  int steps = 0;
  SessionDiscoveryRequest observed = request();
  observed.spawnedSessionIds = []() -> Task<std::set<std::string>> { co_return std::set<std::string>{kBusy}; };
  observed.onListed = [&](const SessionIndexPtr& index) { listed.push_back(index); };
  observed.onFetched = [&](const SessionIndexPtr& index) { fetched.push_back(index); };
  observed.onProgress = [&] { ++steps; };
  SessionDiscoveryRounds rounds(newStore());
  const SessionDiscoveryResult result = await(rounds.run(handle_, observed));

  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]->pending.size(), 2u) << "before anything was fetched";
  ASSERT_EQ(fetched.size(), 1u);
  EXPECT_EQ(fetched[0], result.index);
  EXPECT_EQ(steps, 3) << "the listings, the fetches and the write";
  EXPECT_TRUE(find(result, kBusy)->spawnedByAgent);
  EXPECT_FALSE(find(result, kDone)->spawnedByAgent);

  // Nothing changed: no fetch, so no second report of one.
  advance(seconds(5));
  await(rounds.run(handle_, observed));
  EXPECT_EQ(listed.size(), 2u);
  EXPECT_EQ(fetched.size(), 1u);
}

}  // namespace
}  // namespace vessa
