#include "services/devices/local_verification.h"

#include <exception>

#include "core/log.h"
#include "core/process_runner.h"

namespace vessa {

Task<bool> authenticateLocal() {
  ProcessOptions options;
  options.argv = {"pkexec", "/bin/true"};
  // Long enough for a person to read the dialog and type a password.
  options.timeLimit = seconds(300);
  std::exception_ptr failure;
  ProcessResult result;
  try {
    result = co_await runProcess(std::move(options));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    logFailure("localVerification", "pkexec did not start", failure);
    co_return false;
  }
  co_return !result.timedOut && result.exitCode == 0;
}

}  // namespace vessa
