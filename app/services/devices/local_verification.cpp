#include "services/devices/local_verification.h"

#include <unistd.h>

#include <exception>

#include "core/base/log.h"
#include "core/io/process_runner.h"

namespace vessa {

bool localAuthAvailable(const std::string& program) { return ::access(program.c_str(), X_OK) == 0; }

Task<bool> authenticateLocal(std::string program) {
  ProcessOptions options;
  options.argv = {std::move(program), "/bin/true"};
  // The dialog waits for the person; the runner needs a bound, so a day
  // stands for none.
  options.timeLimit = hours(24);
  std::exception_ptr failure;
  ProcessResult result;
  try {
    result = co_await runProcess(std::move(options));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    logFailure("localVerification", "the polkit program did not start", failure);
    co_return false;
  }
  co_return !result.timedOut && result.exitCode == 0;
}

}  // namespace vessa
