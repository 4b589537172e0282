#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/async/clock.h"
#include "core/async/task.h"

namespace vessa {

struct ProcessOptions {
  // Program and arguments, passed to exec as they are: no shell sees them.
  std::vector<std::string> argv;
  std::optional<std::string> workingDirectory;
  // Variables added to or replaced in the inherited environment.
  std::vector<std::pair<std::string, std::string>> environment;
  // The child gets `environment` alone, nothing inherited, and its program
  // is looked up on that environment's PATH.
  bool replaceEnvironment = false;
  std::string standardInput;
  // Real time, not the loop's clock: a child process runs in the real world.
  Duration timeLimit = seconds(30);
};

struct ProcessResult {
  // Exit status, or minus the signal number when a signal ended the process.
  int exitCode = 0;
  // Killed at the time limit; the output holds what came until then.
  bool timedOut = false;
  std::string standardOutput;
  std::string standardError;

  bool operator==(const ProcessResult&) const = default;
};

// Runs a program to its end with captured output, killing it (SIGKILL) at the
// time limit. Fails with ArgumentError for an empty argv or a non-positive
// limit, and with PlatformError "process_start_failed" when it cannot start.
// Main loop only; the loop counts the child as external work while it runs.
Task<ProcessResult> runProcess(ProcessOptions options);

// A program started to run on by itself: its output goes nowhere, and the
// app never waits for it, but reaps it when it ends.
class DetachedProcess {
 public:
  virtual ~DetachedProcess() = default;
  virtual bool running() const = 0;
  // SIGTERM, when it still runs.
  virtual void terminate() = 0;
};

// Starts `options.argv` with the environment and working directory of
// `options` (its input and time limit are not used). Fails with
// PlatformError "process_start_failed" when it cannot start. Main loop only.
std::shared_ptr<DetachedProcess> startDetachedProcess(const ProcessOptions& options);

}  // namespace vessa
