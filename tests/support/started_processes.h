#pragma once

// Processes a test starts on this computer to stand for agents on a host
// (copies of sleep named like them), killed and reaped when the object goes
// away, also when the test failed.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vessa::test {

class StartedProcesses {
 public:
  StartedProcesses() = default;
  ~StartedProcesses();
  StartedProcesses(const StartedProcesses&) = delete;
  StartedProcesses& operator=(const StartedProcesses&) = delete;

  // Runs `program` with `arguments`, its standard input opened on `heldFile`
  // when given (so lsof sees it hold that file).
  pid_t start(const std::filesystem::path& program, const std::vector<std::string>& arguments,
              const std::optional<std::filesystem::path>& heldFile = std::nullopt);
  // Waits (real time) until the started process has ended, and reaps it.
  bool exited(pid_t pid, std::chrono::milliseconds limit = std::chrono::seconds(5));
  // Whether it runs now: for after a script that ends only once its signals
  // were sent, where waiting would prove nothing more.
  bool running(pid_t pid);

 private:
  std::vector<pid_t> started_;
};

// Copies /bin/sleep to `directory`/`name` for each name (directories made).
void copySleepAs(const std::filesystem::path& directory, const std::vector<std::string>& names);

}  // namespace vessa::test
