/*
 * Follows a link to a Codex session or task from its id to the rollout file that gets opened. The
 * id rules are tested alone; the opener runs against an SSH server started for the test, with
 * rollout files placed in that server's home. Hooks record what the opener pushes or warns about
 * and how often it asks for a handle, so a test can also tell that the host was left alone.
 */
#include "state/chat_links/codex_links.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "l10n/gen/app_localizations.h"
#include "services/ssh/ssh_handle.h"
#include "support/sshd_session.h"

namespace vessa {
namespace {

// An id needs at least 8 characters, hexadecimal in either case, with dashes allowed after them.
// The refused rows matter because an id takes part in a search on the host: a semicolon, a space
// or even a trailing line break must not get that far.
TEST(CodexLinkRulesTest, ids_that_may_reach_the_host_and_their_titles) {
  struct Case {
    const char* id;
    bool openable;
  } cases[] = {
      {"0199a1b", false},
      {"0199a1b2", true},
      {"0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b", true},
      {"0199A1B2-C3D4", true},
      {"0199a1b2; rm -rf ~", false},
      {"0199a1b2\n", false},
      {"rollout-0199a1b2", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isOpenableCodexSessionId(c.id), c.openable) << c.id;

  const auto drill = codexSessionDrill("0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b", "/h/rollout.jsonl", "Codex task");
  EXPECT_EQ(drill.session.title, "Codex task 0199a1b2");
  EXPECT_EQ(drill.session.agent, AgentKind::codex);
  EXPECT_EQ(drill.session.filePath, "/h/rollout.jsonl");
  EXPECT_EQ(drill.session.activityState, SessionActivityState::completed);
  EXPECT_EQ(drill.session.runningTaskCount, 0);
  EXPECT_FALSE(drill.session.spawnedByAgent);
  EXPECT_EQ(codexSessionShortId("abc"), "abc");
  // Search output may name several files; the first line that is not blank is taken, with its
  // spaces trimmed.
  EXPECT_EQ(rolloutPathOfOutput("\n  /a/rollout-1.jsonl  \n/b/rollout-2.jsonl\n"), "/a/rollout-1.jsonl");
}

class CodexLinkOpenerTest : public test::SshdSessionTest {
 protected:
  // The handle hook is a coroutine lambda, so its captures live in the lambda object and not in
  // the coroutine frame. The opener holding the hooks therefore has to outlive the tasks it
  // starts.
  CodexLinkOpener opener(bool connected = true) {
    CodexLinkHooks hooks;
    hooks.handle = [this, connected]() -> Task<std::shared_ptr<SshHandle>> {
      ++handleAsks_;
      co_return connected ? handle_ : nullptr;
    };
    hooks.push = [this](const SubagentDrill& drill) { pushed_.push_back(drill); };
    hooks.warn = [this](const std::string& message) { warnings_.push_back(message); };
    hooks.shown = [] { return true; };
    return CodexLinkOpener(std::move(hooks), lookupAppLocalizations(AppLocale{"en"}));
  }

  // The id is the last part of the file name before the extension, after the timestamp.
  std::filesystem::path placeRollout(const std::string& id) {
    const auto dir = sshd_->home() / ".codex" / "sessions" / "2026" / "12" / "21";
    std::filesystem::create_directories(dir);
    const auto path = dir / ("rollout-2026-12-21T10-00-00-" + id + ".jsonl");
    std::ofstream(path) << "{}\n";
    return path;
  }

  int handleAsks_ = 0;
  std::vector<SubagentDrill> pushed_;
  std::vector<std::string> warnings_;
};

// Both calls reach the same file; only the title's prefix differs, "Codex task" against "Memory
// session".
TEST_F(CodexLinkOpenerTest, a_thread_opens_its_rollout_on_the_drill_down_titled_by_its_first_8_characters) {
  const std::string id = "0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";
  const auto path = placeRollout(id);
  auto links = opener();
  run(links.openCodexThread(id));
  ASSERT_EQ(pushed_.size(), 1u);
  EXPECT_EQ(pushed_[0].session.title, "Codex task 0199a1b2");
  EXPECT_EQ(pushed_[0].session.filePath, path.string());
  EXPECT_TRUE(warnings_.empty());
  EXPECT_FALSE(links.openingLinked());

  run(links.openRollout(id));
  ASSERT_EQ(pushed_.size(), 2u);
  EXPECT_EQ(pushed_[1].session.title, "Memory session 0199a1b2");
}

// The three outcomes differ: a malformed id is dropped silently, a valid id without a file warns,
// and a host without a handle gives its own warning. Warnings pile up across both openers, hence
// the look at the last one.
TEST_F(CodexLinkOpenerTest, ids_and_hosts_that_open_nothing) {
  auto links = opener();
  run(links.openCodexSession("0199a1b", "Codex task"));
  EXPECT_EQ(handleAsks_, 0) << "7 hexadecimal characters never reach the host";
  EXPECT_TRUE(pushed_.empty());
  EXPECT_TRUE(warnings_.empty());

  run(links.openCodexSession("0199a1b2-ffff", "Codex task"));
  EXPECT_EQ(warnings_, std::vector<std::string>{"This session file is missing. It may have been deleted."});

  auto offline = opener(false);
  run(offline.openCodexSession("0199a1b2-ffff", "Codex task"));
  EXPECT_EQ(warnings_.back(), "Host not connected");
  EXPECT_TRUE(pushed_.empty());
}

TEST_F(CodexLinkOpenerTest, a_second_open_while_one_runs_is_ignored) {
  const std::string id = "0199a1b2-c3d4";
  placeRollout(id);
  auto links = opener();
  // Starting the task runs it up to its first wait, which already sets openingLinked. The second
  // call then returns without asking for a handle, so the count stays at 1.
  auto first = links.openCodexSession(id, "Codex task").start();
  EXPECT_TRUE(links.openingLinked());
  run(links.openCodexSession(id, "Codex task"));
  await(first);
  EXPECT_EQ(pushed_.size(), 1u);
  EXPECT_EQ(handleAsks_, 1);
}

// Surrounding spaces are trimmed before the id is looked up, but an id inside a longer text is
// ignored. The final warning list holds a single entry, which shows that the ignored text did not
// warn either.
TEST_F(CodexLinkOpenerTest, task_links_open_known_threads_at_once_and_ask_the_host_for_others) {
  const std::string thread = "0199a1b2-c3d4";
  placeRollout(thread);
  auto links = opener();
  links.setKnownTasks({{"task-mabc-1x2y", thread}});

  run(links.openCodexTask("  task-mabc-1x2y "));
  ASSERT_EQ(pushed_.size(), 1u);
  EXPECT_EQ(pushed_[0].session.title, "Codex task 0199a1b2");
  EXPECT_EQ(handleAsks_, 1) << "only the rollout search asked the host";

  run(links.openCodexTask("see task-mabc-1x2y"));
  EXPECT_EQ(pushed_.size(), 1u) << "only a whole task id is a task link";

  run(links.openCodexTask("task-mzzz-9q8r"));
  EXPECT_EQ(warnings_, std::vector<std::string>{"This task was not found."});
  EXPECT_EQ(pushed_.size(), 1u);
}

}  // namespace
}  // namespace vessa
