#include "services/authenticated_restart/authenticated_restart.h"

#include <sodium.h>

#include <chrono>
#include <exception>
#include <optional>

#include "core/async/async.h"
#include "core/base/log.h"
#include "services/ssh/ssh_handle.h"

namespace vessa {

namespace {

constexpr auto kRestartLimit = std::chrono::seconds(60);

// The whole buffer, characters past the current end included.
void wipeRestartSecret(std::string& text) noexcept {
  text.resize(text.capacity());
  sodium_memzero(text.data(), text.size());
  text.clear();
}

// Wipes on every way out of the coroutine, a failure included.
class WipedOnExit {
 public:
  explicit WipedOnExit(std::string& text) : text_(text) {}
  ~WipedOnExit() { wipeRestartSecret(text_); }
  WipedOnExit(const WipedOnExit&) = delete;
  WipedOnExit& operator=(const WipedOnExit&) = delete;

 private:
  std::string& text_;
};

enum class RunEnd { exited, noExitStatus, failed };

}  // namespace

Task<void> authenticatedRestart(std::shared_ptr<SshHandle> handle, std::string password, std::string userName,
                                RestartCommandTools tools) {
  WipedOnExit wipePassword(password);
  if (!handle || !isValidRestartUserName(userName) || !isValidRestartPassword(password)) {
    throw AuthenticatedRestartException(kAuthenticatedRestartFailure);
  }
  std::string input;
  input.reserve(2 * password.size() + 2);
  input.append(password).append("\n").append(password).append("\n");
  WipedOnExit wipeInput(input);
  wipeRestartSecret(password);

  const bool linkWasUp = !handle->done().isCompleted();
  RunEnd end = RunEnd::failed;
  std::optional<int> exitCode;
  try {
    // The handle gets its own copy, so ours can be wiped whatever it does.
    auto bounded = withTimeout(handle->runWithInput(authenticatedRestartCommand(userName, tools), input),
                               kRestartLimit, "authenticated restart");
    auto result = co_await std::move(bounded);
    exitCode = result.exitCode;
    end = exitCode ? RunEnd::exited : RunEnd::noExitStatus;
  } catch (const SshTransportClosedError&) {
    // A restarting host drops the link under the running command; only a
    // link that was already gone means the command never ran.
    end = linkWasUp ? RunEnd::noExitStatus : RunEnd::failed;
  } catch (const SshSocketError&) {
    end = linkWasUp ? RunEnd::noExitStatus : RunEnd::failed;
  } catch (...) {
    // Only the type: the texts of the layers below are not ours to vouch for.
    logLine("authenticatedRestart: run failed: " + errorTypeName(std::current_exception()));
  }
  if (end == RunEnd::noExitStatus) co_return;
  if (end == RunEnd::exited && *exitCode == 0) co_return;
  if (end == RunEnd::exited) logLine("authenticatedRestart: host refused: exit status " + std::to_string(*exitCode));
  throw AuthenticatedRestartException(kAuthenticatedRestartFailure);
}

}  // namespace vessa
