#pragma once

// What the setup steps of other desktops show, read from their checks:
// rows, switches and the texts and actions that only some statuses bring.

#include <optional>
#include <string>
#include <vector>

#include "domain/host_setup/setup_checks.h"
#include "state/setup_assistant/check_step_models.h"

namespace vessa {

class AppLocalizations;

struct SetupSwitchModel {
  bool on = false;
  bool enabled = true;
  std::string tooltip;
  bool operator==(const SetupSwitchModel&) const = default;
};

struct KeepAvailableStepModel {
  SetupStatusRowModel loginItem;
  SetupSwitchModel loginItemSwitch;
  SetupStatusRowModel menuBar;
  SetupSwitchModel menuBarSwitch;
  std::string note;
  bool operator==(const KeepAvailableStepModel&) const = default;
};

KeepAvailableStepModel keepAvailableStepModel(const AppLocalizations& texts, const std::optional<SetupCheck>& loginItem,
                                              std::optional<bool> keepInMenuBar);

enum class PermissionAction { allowScreenRecording, openAccessibilitySettings, openFullDiskAccessSettings,
                              openSharingSettings };

struct PermissionRowModel {
  SetupStatusRowModel row;
  // Offered only while the permission is missing.
  std::optional<PermissionAction> action;
  std::string actionLabel;
  bool operator==(const PermissionRowModel&) const = default;
};

struct PermissionsStepModel {
  std::vector<PermissionRowModel> rows;
  std::optional<std::string> note;
  // The card offering a relaunch once screen recording is allowed.
  bool relaunchCard = false;
  bool operator==(const PermissionsStepModel&) const = default;
};

// The detail the full disk access check carries when remote users still lack it.
inline constexpr char kRemoteFullDiskAccessDetail[] = "Also allow full disk access for remote users in Remote Login settings";

PermissionsStepModel permissionsStepModel(const AppLocalizations& texts, const std::optional<SetupCheck>& screenRecording,
                                          const std::optional<SetupCheck>& accessibility,
                                          const std::optional<SetupCheck>& fullDiskAccess, bool offerRelaunch);

struct ConnectStepModel {
  SetupStatusRowModel ssh;
  SetupStatusRowModel tmux;
  bool installSpinner = false;
  bool installButton = false;
  // The Remote Login hint under the card.
  bool remoteLoginHint = false;
  bool operator==(const ConnectStepModel&) const = default;
};

ConnectStepModel connectStepModel(const AppLocalizations& texts, const std::optional<SetupCheck>& remoteLogin,
                                  const std::optional<SetupCheck>& tmux, bool installingTmux,
                                  bool autoInstallAttempted);

// A row of the done step: a missing check has neither status nor detail.
struct DoneStepRow {
  std::string label;
  std::optional<SetupCheckStatus> status;
  std::optional<std::string> detail;
  bool operator==(const DoneStepRow&) const = default;
};

// The done step's eight rows in order.
std::vector<DoneStepRow> doneStepRows(const AppLocalizations& texts, const std::vector<SetupCheck>& checks);

}  // namespace vessa
