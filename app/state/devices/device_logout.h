#pragma once

// Signing another device of the account out from this one, guarded by a
// code the backend mails to the account's address.

#include <exception>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "core/base/instant.h"
#include "core/providers/providers.h"
#include "core/async/task.h"
#include "state/hosts/expanded_account_device.h"

namespace vessa {

enum class DeviceLogoutStep { idle, sendingCode, enterCode, verifying };

struct DeviceLogoutState {
  DeviceLogoutStep step = DeviceLogoutStep::idle;
  std::optional<std::string> targetInstallationId;
  std::optional<std::string> targetName;
  std::string code;
  std::optional<std::string> error;
  std::optional<Instant> resendAvailableAt;
  // Signed out from here in this run; the device lists leave them out.
  std::set<std::string> loggedOutInstallationIds;

  struct Changes {
    std::optional<DeviceLogoutStep> step;
    std::optional<std::string> code;
    // Functions so that a caller can clear them; absent keeps them.
    std::function<std::optional<std::string>()> error;
    std::function<std::optional<Instant>()> resendAvailableAt;
  };
  DeviceLogoutState copyWith(const Changes& changes) const;

  bool canConfirm() const;
  bool operator==(const DeviceLogoutState&) const = default;
};

// The text a failed code request or sign-out shows.
std::string deviceLogoutMessage(const std::exception_ptr& error);

class DeviceLogoutNotifier : public Notifier<DeviceLogoutState> {
 public:
  DeviceLogoutState build() override { return {}; }

  Task<void> start(std::string targetInstallationId, std::string targetName);
  // Nothing while the last code is less than 60 s old.
  Task<void> resend();
  void updateCode(std::string code);
  // True once the target was signed out.
  Task<bool> confirm();
  // Keeps the devices signed out so far.
  void cancel();

 private:
  Task<void> sendCode();
};

extern const NotifierProvider<DeviceLogoutNotifier> deviceLogoutProvider;

}  // namespace vessa
