/*
 * Checks the model behind the running-tasks sheet: how rows are built from tool calls, and how
 * stop() ends a background command on a host. The first fixture's handle getter yields null, so
 * its tests cover row content and a stop without a connection. The second starts real processes
 * and gives the model a handle to the test sshd, so a stop is judged by which process has exited.
 * What the user is told is read from the snack-bar slot, and the state of a stop from the model's
 * id sets.
 */
#include "state/running_tasks/running_tasks_model.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "l10n/gen/app_localizations.h"
#include "state/kit/overlays/snack_bars.h"
#include "support/loop_test.h"
#include "support/sshd_session.h"
#include "test_paths.h"

// POSIX leaves this declaration to the program. spawn() passes it on, so the children get the
// test's environment.
extern char** environ;

namespace vessa {
namespace {

namespace fs = std::filesystem;

std::shared_ptr<const AppLocalizations> english() { return lookupAppLocalizations(AppLocale{"en"}); }

// Only differences between these instants matter: a call started at(0) and shown at(75) has run
// for 1m 15s.
Instant at(std::int64_t seconds) { return Instant::fromSecondsSinceEpoch(1'800'000'000 + seconds); }

std::shared_ptr<const ToolCallBlock> call(std::string id, ToolKind kind, std::optional<Instant> started = at(0)) {
  auto block = std::make_shared<ToolCallBlock>(std::move(id), started, "Bash", kind, "task");
  return block;
}

// Changes a copy and leaves the given block as it was, so a call can be shared between cases.
std::shared_ptr<const ToolCallBlock> with(std::shared_ptr<const ToolCallBlock> block,
                                          const std::function<void(ToolCallBlock&)>& change) {
  auto copy = std::make_shared<ToolCallBlock>(*block);
  change(*copy);
  return copy;
}

class RunningTasksSheet : public test::LoopTest {
 protected:
  SnackBarSlot bars_;
  // Takes bars_ in its constructor, so bars_ has to be declared first.
  RunningTasksSheetModel sheet_{english(), [] { return noHandle(); }, bars_};
  static Task<std::shared_ptr<SshHandle>> noHandle() { co_return nullptr; }
};

TEST_F(RunningTasksSheet, rows_take_their_open_and_stop_actions_from_the_call) {
  const auto subagent = with(call("a1", ToolKind::subagent, at(0)), [](auto& b) {
    b.agentId = "agent-7";
    // The spaces around the type are meant: the row must show it trimmed.
    b.agentType = " reviewer ";
  });
  const auto anonymous = call("a2", ToolKind::subagent, std::nullopt);
  // A shell call placed among the subagents. Its row must follow the call's kind and not the list
  // it is in, and its output file is what makes it stoppable.
  const auto dispatcher = with(call("a3", ToolKind::shell), [](auto& b) { b.backgroundOutputFile = "/t/tasks/a3.output"; });
  const auto silent = call("b1", ToolKind::shell, at(120));
  const RunningTaskLists lists{{silent}, {subagent, anonymous, dispatcher}};
  // Shown at 75 s, `silent` with its start at 120 s still lies 45 s ahead, so it gets no elapsed
  // time.
  const auto content = sheet_.content(lists, at(75));

  ASSERT_EQ(content.subagents.size(), 3u);
  EXPECT_EQ(content.subagents[0].kind, RunningTaskRowKind::subagent);
  EXPECT_TRUE(content.subagents[0].opens);
  EXPECT_EQ(content.subagents[0].secondLine, "reviewer · 1m 15s");
  EXPECT_FALSE(content.subagents[1].opens) << "no agent id, no open action";
  EXPECT_FALSE(content.subagents[1].secondLine) << "neither type nor start time: the title alone";
  EXPECT_EQ(content.subagents[2].kind, RunningTaskRowKind::background) << "an agent started by a command";
  EXPECT_TRUE(content.subagents[2].canStop);
  ASSERT_EQ(content.backgroundTasks.size(), 1u);
  EXPECT_FALSE(content.backgroundTasks[0].showsStop) << "no output file, no stop";
  EXPECT_FALSE(content.backgroundTasks[0].secondLine) << "a start in the future has no elapsed time";
  EXPECT_TRUE(content.gapBeforeBackground);

  // With background tasks alone there is nothing above them to be set apart from, so the gap goes.
  EXPECT_FALSE(sheet_.content({{silent}, {}}, at(200)).gapBeforeBackground);
  EXPECT_TRUE(sheet_.content({}, at(0)).empty);
}

TEST_F(RunningTasksSheet, lists_come_from_the_projection_when_given) {
  LiveToolsProjection projection;
  projection.backgroundTools = {call("p1", ToolKind::shell)};
  // The blocks are empty, so the task can only have come from the projection.
  const auto fromProjection = runningTaskLists(ChatBlocks{}, projection);
  ASSERT_EQ(fromProjection.backgroundTasks.size(), 1u);
  EXPECT_EQ(fromProjection.backgroundTasks[0]->id, "p1");
}

TEST_F(RunningTasksSheet, without_a_link_the_stop_says_so_and_the_row_offers_stop_again) {
  // Has an output file, so the stop is on offer and fails only for want of a link.
  const auto task = with(call("b1", ToolKind::shell), [](auto& b) { b.backgroundOutputFile = "/t/tasks/b1.output"; });
  run(sheet_.stop(task));
  ASSERT_TRUE(bars_.current());
  EXPECT_EQ(bars_.current()->message, "Host not connected");
  // The id must leave the stopping set after a failure too, or the row could not offer the stop
  // again.
  EXPECT_TRUE(sheet_.stoppingIds().empty());
  EXPECT_TRUE(sheet_.content({{task}, {}}, at(1)).backgroundTasks[0].canStop);
}

// A background `sleep` holding its task output file, beside the agent that
// started it, on a host reached over sshd.
class RunningTasksOverSshd : public test::SshdSessionTest {
 protected:
  void SetUp() override {
    SshdSessionTest::SetUp();
    // The base class may have skipped the test. Both pids then stay -1 and TearDown has nothing to
    // kill.
    if (IsSkipped()) return;
    fs::create_directories(dir_.path() / "tasks");
    output_ = dir_.path() / "tasks" / "b1.output";
    // Written before the sleep starts, because spawn() opens it read-only and would not create it.
    std::ofstream(output_) << "running\n";
    std::ofstream(dir_.path() / "agent.jsonl") << "";
    agent_ = spawn({VESSA_FAKE_AGENT_BINARY, "--hold", (dir_.path() / "agent.jsonl").string()}, "/dev/null");
    // The file is the sleep's standard input, so the process has it open for as long as it runs.
    sleeper_ = spawn({"/bin/sleep", "600"}, output_.string());
  }
  void TearDown() override {
    for (const pid_t pid : {agent_, sleeper_}) {
      // kill() with -1 would signal every process the user may signal, and with 0 the test's own
      // process group, so only real pids get through.
      if (pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
      }
    }
    SshdSessionTest::TearDown();
  }

  static pid_t spawn(std::vector<std::string> args, const std::string& input) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    // The pointers lead into the strings of `args`, a copy owned by this call, and the list must
    // end with a null pointer.
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns its error number directly, so 0 means success. It does not search PATH,
    // so args[0] has to be a path.
    EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }
  static bool exited(pid_t pid) {
    // Polls 100 times with 20 ms between, about two seconds in all. A successful waitpid also
    // reaps the child, so this can be true only once for a pid.
    for (int i = 0; i < 100; ++i) {
      if (::waitpid(pid, nullptr, WNOHANG) == pid) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  fs::path output_;
  pid_t agent_ = -1;
  pid_t sleeper_ = -1;
};

TEST_F(RunningTasksOverSshd, stop_ends_the_sleep_and_nothing_else_and_marks_it_stopped) {
  SnackBarSlot bars;
  auto handle = handle_;
  RunningTasksSheetModel sheet(english(), [handle]() -> Task<std::shared_ptr<SshHandle>> { co_return handle; }, bars);
  int changes = 0;
  sheet.setOnChanged([&] { ++changes; });
  const auto task = with(call("b1", ToolKind::shell), [&](auto& b) { b.backgroundOutputFile = output_.string(); });

  run(sheet.stop(task));
  EXPECT_TRUE(exited(sleeper_));
  // Already reaped by exited(), and the system may give the number to another process, so TearDown
  // must not signal it.
  sleeper_ = -1;
  // With WNOHANG, 0 means that the child exists and has not ended.
  EXPECT_EQ(::waitpid(agent_, nullptr, WNOHANG), 0) << "the agent beside it keeps running";
  EXPECT_TRUE(sheet.stoppedIds().contains("b1"));
  EXPECT_TRUE(sheet.stoppingIds().empty());
  EXPECT_EQ(changes, 3) << "stopping, stopped, done";
  ASSERT_TRUE(bars.current());
  EXPECT_EQ(bars.current()->message, "Background task stopped.");
  const auto row = sheet.content({{task}, {}}, EventLoop::current().clock().now()).backgroundTasks.at(0);
  EXPECT_TRUE(row.stopped);
  EXPECT_FALSE(row.canStop);
  EXPECT_EQ(row.secondLine, "Stopped");
}

TEST_F(RunningTasksOverSshd, a_file_outside_the_task_folders_is_not_reported_stopped) {
  SnackBarSlot bars;
  auto handle = handle_;
  RunningTasksSheetModel sheet(english(), [handle]() -> Task<std::shared_ptr<SshHandle>> { co_return handle; }, bars);
  // This file lies beside the `tasks` folder, not in it, and it is the one the agent was started
  // with, so a stop that went by the file alone could hit the agent.
  const auto task = with(call("b1", ToolKind::shell),
                         [&](auto& b) { b.backgroundOutputFile = (dir_.path() / "agent.jsonl").string(); });
  run(sheet.stop(task));
  EXPECT_EQ(::waitpid(agent_, nullptr, WNOHANG), 0);
  EXPECT_FALSE(sheet.stoppedIds().contains("b1"));
  ASSERT_TRUE(bars.current());
  EXPECT_EQ(bars.current()->message, "Couldn't stop the task. Try again.");
}

}  // namespace
}  // namespace vessa
