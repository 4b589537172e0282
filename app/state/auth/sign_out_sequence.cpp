#include "state/auth/sign_out_sequence.h"

#include <exception>
#include <string>

#include "core/async/async.h"
#include "core/base/errors.h"
#include "core/base/log.h"

namespace vessa {

namespace {

// The step runs in a frame of its own that keeps the callable alive, because
// an abandoned step may outlive the sequence.
Task<void> runBounded(const std::function<Task<void>()>& step, Duration bound, std::string what) {
  std::exception_ptr failure;
  try {
    Future<void> running = callKeepingAlive(step).start();
    co_await withTimeout(running, bound, what);
  } catch (...) {
    failure = std::current_exception();
  }
  // Sign-out goes on regardless; the line tells why something stayed behind.
  if (failure) logFailure("sign-out", what, failure);
}

}  // namespace

Task<void> signOutWithTimeouts(SignOutSteps steps) {
  co_await runBounded(steps.flushDrafts, kSignOutFlushBound, "flush drafts");
  try {
    steps.stopAccountWork();
  } catch (...) {
    logFailure("sign-out", "stop account work", std::current_exception());
  }
  co_await runBounded(steps.revokeDevice, kSignOutNetworkStepBound, "revoke device");
  co_await runBounded(steps.clearManagedAuthorizedKeys, kSignOutNetworkStepBound, "clear managed authorized keys");
  co_await runBounded(steps.signOutOfBackend, kSignOutNetworkStepBound, "sign out of the backend");
  co_await runBounded(steps.clearLocalAccountData, kSignOutNetworkStepBound, "clear local account data");
  steps.resetForm();
}

}  // namespace vessa
