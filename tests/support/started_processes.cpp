/*
 * Spawns programs as leaders of their own process groups and keeps their pids in started_ until
 * they are reaped. start() adds a pid, exited() and running() take it out once waitpid has
 * collected it, and the destructor kills and reaps the rest. The system may reuse a reaped pid, so
 * it must not stay in the list.
 */
#include "support/started_processes.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <stdexcept>
#include <thread>

extern char** environ;

namespace vessa::test {

StartedProcesses::~StartedProcesses() {
  // Each runs in a group of its own, so what a shell started goes with it.
  for (const pid_t pid : started_) {
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
}

pid_t StartedProcesses::start(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                              const std::optional<std::filesystem::path>& heldFile) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (heldFile) posix_spawn_file_actions_addopen(&actions, 0, heldFile->c_str(), O_RDONLY, 0);
  std::vector<std::string> words{program.string()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers refer into words, so it has to be complete before this loop; growing it later
  // could move the strings.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Group 0 makes the child's own pid its group id, which is what the destructor's kill(-pid)
  // relies on.
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = 0;
  const int failed = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) throw std::runtime_error("could not start " + program.string());
  started_.push_back(pid);
  return pid;
}

bool StartedProcesses::exited(pid_t pid, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  do {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) {
      std::erase(started_, pid);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < until);
  return false;
}

bool StartedProcesses::running(pid_t pid) {
  // An ended but unreaped child still answers kill(pid, 0), so waitpid has to come first.
  if (::waitpid(pid, nullptr, WNOHANG) != pid) return ::kill(pid, 0) == 0;
  std::erase(started_, pid);
  return false;
}

void copySleepAs(const std::filesystem::path& directory, const std::vector<std::string>& names) {
  std::filesystem::create_directories(directory);
  for (const std::string& name : names) std::filesystem::copy_file("/bin/sleep", directory / name);
}

}  // namespace vessa::test
