#pragma once

// Retiring another computer of the account: the backend mails the signed-in
// user a one-time code, and one backend function, given the computer and the
// code, removes it with its projects. This device is never a target.

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "core/async/task.h"
#include "core/base/instant.h"
#include "core/providers/providers.h"
#include "core/text/json.h"

namespace vessa {

enum class HostRetireStep { idle, sendingCode, enterCode, verifying };

struct HostRetireState {
  HostRetireStep step = HostRetireStep::idle;
  std::optional<std::string> targetInstallationId;
  std::optional<std::string> targetName;
  // As typed, untrimmed.
  std::string code;
  // One of the backend's refusal codes, or a failure text.
  std::optional<std::string> error;
  std::optional<Instant> resendAvailableAt;
  // Retired during this run; the device lists leave them out before the
  // account's list catches up.
  std::set<std::string> removedIds;

  struct Changes {
    std::optional<HostRetireStep> step;
    std::optional<std::string> code;
    // Functions so that a caller can clear them; absent keeps them.
    std::function<std::optional<std::string>()> error;
    std::function<std::optional<Instant>()> resendAvailableAt;
  };
  // The target and `removedIds` always carry over.
  HostRetireState copyWith(const Changes& changes) const;

  // At the code step with exactly six decimal digits, surrounding blanks aside.
  bool canConfirm() const;
  bool operator==(const HostRetireState&) const = default;
};

struct HostRetireRpcResult {
  bool ok = false;
  std::optional<std::string> error;
  bool operator==(const HostRetireRpcResult&) const = default;
};

// {"ok": true} succeeds; {"error": "<code>"} fails with that code; anything
// else fails with "invalid_server_response".
HostRetireRpcResult parseHostRetireRpcResult(const Json& result);

// What a failed code request or retirement leaves in `error`: the auth
// service's own message, the keyring's notice, the backend's refusal code
// when its answer names one, else its message; "unknown_error" otherwise.
std::string hostRetireFailureText(const std::exception_ptr& error);

// Each operation overtakes the one in flight: an operation that finds the
// counter moved after a wait drops its result.
class HostRetireNotifier : public Notifier<HostRetireState> {
 public:
  HostRetireState build() override { return {}; }

  Task<void> start(std::string targetInstallationId, std::string targetName);
  void updateCode(std::string code);
  // Nothing while the last code is less than 60 s old.
  Task<void> resend();
  // True once the computer was retired.
  Task<bool> confirm();
  // Keeps `removedIds`.
  void cancel();

 private:
  Task<void> sendCode(std::uint64_t operation);
  std::uint64_t operations_ = 0;
};

// Lives as long as the application, so `removedIds` does.
extern const NotifierProvider<HostRetireNotifier> hostRetireProvider;

}  // namespace vessa
