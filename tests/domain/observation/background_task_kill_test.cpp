/*
 * Runs the command built by killBackgroundTaskCommand in a real shell against real processes, and
 * checks both what died and whether the output counts as an answer. The fixture makes a tasks
 * folder with an output file and starts shells that hold that file open. Those two results are
 * independent: a file nobody holds still gets an answer with nothing killed, while a refused path
 * gets none.
 */
#include "domain/observation/background_task_kill.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

extern char** environ;

namespace vessa {
namespace {

namespace fs = std::filesystem;

// The script passes through the shell that popen starts, so it is wrapped in single quotes and
// each inner quote becomes '\''. `standardInput` is inserted unquoted and must therefore be a path
// without spaces or shell characters.
std::string runSh(const std::string& script, const std::string& standardInput = "/dev/null") {
  std::string quoted;
  for (const char c : script) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  std::string output;
  if (FILE* pipe = ::popen(("sh -c '" + quoted + "' < " + standardInput).c_str(), "r")) {
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    ::pclose(pipe);
  }
  return output;
}

// Handles both kinds of process. A direct child stays a zombie that still answers signal 0, so
// waitpid must reap it first; for a grandchild waitpid fails and kill decides. A false result
// takes the full 100 rounds of 20 ms, about two seconds.
bool gone(pid_t pid) {
  for (int i = 0; i < 100; ++i) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid || ::kill(pid, 0) != 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

class BackgroundTaskKill : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "tasks");
    output_ = dir_ / "tasks" / "task.output";
    std::ofstream(output_) << "running\n";
  }
  void TearDown() override {
    for (const pid_t pid : started_) {
      // The child is looked up before its shell is killed, since an orphan gets a new parent and
      // pgrep -P would no longer find it.
      const std::string children = runSh("pgrep -P " + std::to_string(pid));
      if (!children.empty()) ::kill(static_cast<pid_t>(std::stol(children)), SIGKILL);
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }

  // A shell holding the output file with a child of its own.
  pid_t startTask() {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Opening the file as standard input is what makes this shell its holder. `wait` keeps the
    // shell alive beside its background sleep.
    posix_spawn_file_actions_addopen(&actions, 0, output_.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>("sleep 600 & wait"), nullptr};
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, "/bin/sh", &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    started_.push_back(pid);
    return pid;
  }

  // Polls because posix_spawn may return before the new shell has started its sleep.
  static std::optional<pid_t> childOf(pid_t parent) {
    for (int i = 0; i < 100; ++i) {
      const std::string out = runSh("pgrep -P " + std::to_string(parent));
      if (!out.empty()) return static_cast<pid_t>(std::stol(out));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
  }

  test::TempDir dir_;
  fs::path output_;
  std::vector<pid_t> started_;
};

TEST_F(BackgroundTaskKill, holder_dies_with_its_children_and_the_probing_shell_stays) {
  const pid_t task = startTask();
  // Must come before the kill: once the shell is dead, its child can't be found through the parent
  // id.
  const auto child = childOf(task);
  ASSERT_TRUE(child);
  // The probing shell itself reads the output file: it must survive to answer.
  EXPECT_TRUE(parseKillBackgroundTaskResult(runSh(killBackgroundTaskCommand(output_.string()), output_.string())));
  EXPECT_TRUE(gone(*child));
  EXPECT_TRUE(gone(task));
}

TEST_F(BackgroundTaskKill, links_and_unheld_files_kill_nothing_but_answer) {
  const pid_t task = startTask();
  const fs::path link = dir_ / "tasks" / "link.output";
  fs::create_symlink(output_, link);
  // An answer is expected even though nothing is killed; the two-second wait in gone() then shows
  // that the task lives on.
  EXPECT_TRUE(parseKillBackgroundTaskResult(runSh(killBackgroundTaskCommand(link.string()))));
  EXPECT_FALSE(gone(task)) << "a symbolic link is not followed to the task";
  EXPECT_TRUE(parseKillBackgroundTaskResult(runSh(killBackgroundTaskCommand((dir_ / "tasks" / "none").string()))));
  // The bare word "killed" is not what the parser accepts as an answer.
  EXPECT_FALSE(parseKillBackgroundTaskResult("killed\n"));
}

TEST_F(BackgroundTaskKill, a_file_outside_the_task_folders_is_refused_and_not_reported_stopped) {
  const fs::path elsewhere = dir_ / "notes.txt";
  { std::ofstream(elsewhere) << "x\n"; }
  // startTask opens whatever `output_` names, so the holder now sits on a file outside the tasks
  // folder.
  output_ = elsewhere;
  const pid_t holder = startTask();
  // The same file directly and by way of "..", then the folder itself with a trailing slash, and
  // last a relative path.
  for (const std::string& path : {elsewhere.string(), (dir_ / "tasks" / ".." / "notes.txt").string(),
                                  (dir_ / "tasks").string() + "/", std::string("tasks/task.output")}) {
    EXPECT_FALSE(parseKillBackgroundTaskResult(runSh(killBackgroundTaskCommand(path)))) << path;
  }
  EXPECT_FALSE(gone(holder)) << "a way out of a tasks folder leads to no task file";
}

}  // namespace
}  // namespace vessa
