#pragma once

// What the dialogs that sign another device out and delete the account show
// for a state and the time now. GTK-free so every step is tested as a table.

#include <optional>
#include <string>

#include "core/base/instant.h"
#include "state/auth/account_deletion.h"
#include "state/devices/device_logout.h"

namespace vessa {

class AppLocalizations;

struct DeviceLogoutDialogModel {
  std::string title;
  std::string description;
  std::string codeHint;
  bool showsProgress = false;
  // The signed-out marker is already turned into its notice.
  std::optional<std::string> error;
  std::string resendLabel;
  bool resendEnabled = false;
  std::string confirmLabel;
  bool confirmEnabled = false;
  bool operator==(const DeviceLogoutDialogModel&) const = default;
};

DeviceLogoutDialogModel deviceLogoutDialogModel(const DeviceLogoutState& state, const std::string& deviceName,
                                                const std::optional<std::string>& email, Instant now,
                                                const AppLocalizations& texts);

struct AccountDeletionDialogModel {
  // While the first code is requested only a progress indicator shows.
  bool onlyProgress = false;
  std::string removesNotice;
  std::string keepsNotice;
  std::string instruction;
  bool passwordInput = false;
  std::string inputHint;
  bool inputEnabled = false;
  std::optional<std::string> error;
  bool showsCancel = true;
  std::string deleteLabel;
  bool deleteEnabled = false;
  // "Use email code", or "Use account password" and "Send new code".
  std::string switchLabel;
  std::optional<std::string> resendLabel;
  bool secondaryEnabled = false;
  bool operator==(const AccountDeletionDialogModel&) const = default;
};

AccountDeletionDialogModel accountDeletionDialogModel(const AccountDeletionState& state, const AppLocalizations& texts);

}  // namespace vessa
