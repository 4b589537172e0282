#include "state/setup_assistant/other_step_models.h"

#include "l10n/gen/app_localizations.h"

namespace vessa {

namespace {

SetupCheckStatus checkStatus(const std::optional<SetupCheck>& check) {
  return check ? check->status : SetupCheckStatus::checking;
}

bool checkFails(const std::optional<SetupCheck>& check) { return checkStatus(check) == SetupCheckStatus::fail; }

std::optional<std::string> checkDetail(const std::optional<SetupCheck>& check) {
  return check ? check->detail : std::nullopt;
}

}  // namespace

KeepAvailableStepModel keepAvailableStepModel(const AppLocalizations& texts, const std::optional<SetupCheck>& loginItem,
                                              std::optional<bool> keepInMenuBar) {
  KeepAvailableStepModel model;
  const SetupCheckStatus loginStatus = checkStatus(loginItem);
  model.loginItem = {std::string(texts.setupStartAtLoginRecommended()), loginStatus,
                     loginStatus == SetupCheckStatus::unsupported
                         ? std::optional<std::string>(texts.setupNotAvailableSystem())
                         : std::nullopt};
  // The same switch as the start at login step's.
  const AutostartStepModel autostart = autostartStepModel(loginItem, texts);
  model.loginItemSwitch = {autostart.switchOn, autostart.switchEnabled, autostart.switchTooltip};

  const bool off = keepInMenuBar == false;
  model.menuBar.label = texts.setupStayMenuBarRecommended();
  model.menuBar.status = !keepInMenuBar ? SetupCheckStatus::checking
                         : *keepInMenuBar ? SetupCheckStatus::pass
                                          : SetupCheckStatus::fail;
  if (off) model.menuBar.detail = std::string(texts.setupClosingWindowQuitsVessa());
  model.menuBarSwitch.on = keepInMenuBar.value_or(true);
  model.menuBarSwitch.enabled = keepInMenuBar.has_value();
  model.menuBarSwitch.tooltip = !keepInMenuBar ? texts.setupLoadingMenuBarSetting()
                                : *keepInMenuBar ? texts.setupStayMenuBarSelect()
                                                 : texts.setupStayMenuBarOff();
  model.note = off ? texts.setupTurnBackHereCheck() : texts.setupVessaLinkKeepsRunning();
  return model;
}

PermissionsStepModel permissionsStepModel(const AppLocalizations& texts, const std::optional<SetupCheck>& screenRecording,
                                          const std::optional<SetupCheck>& accessibility,
                                          const std::optional<SetupCheck>& fullDiskAccess, bool offerRelaunch) {
  PermissionsStepModel model;
  PermissionRowModel screen{{std::string(texts.setupScreenRecording()), checkStatus(screenRecording),
                             std::string(texts.setupViewComputerSDisplays())}};
  if (checkFails(screenRecording)) {
    screen.action = PermissionAction::allowScreenRecording;
    screen.actionLabel = texts.setupAllow();
  }
  PermissionRowModel control{{std::string(texts.setupAccessibility()), checkStatus(accessibility),
                              std::string(texts.setupControlKeyboardMouseTouch())}};
  if (checkFails(accessibility)) {
    control.action = PermissionAction::openAccessibilitySettings;
    control.actionLabel = texts.setupOpenSettings();
  }
  const bool diskFails = checkFails(fullDiskAccess);
  const bool remoteUsers = diskFails && checkDetail(fullDiskAccess) == std::string(kRemoteFullDiskAccessDetail);
  PermissionRowModel disk{{std::string(texts.setupFullDiskAccess()), checkStatus(fullDiskAccess),
                           diskFails ? checkDetail(fullDiskAccess)
                                     : std::optional<std::string>(texts.setupViewFilesDocumentsDownloads())}};
  if (diskFails) {
    disk.action = remoteUsers ? PermissionAction::openSharingSettings : PermissionAction::openFullDiskAccessSettings;
    disk.actionLabel = remoteUsers ? texts.setupOpenSharingSettings() : texts.setupOpenSettings();
  }
  model.rows = {std::move(screen), std::move(control), std::move(disk)};
  if (checkFails(screenRecording)) {
    model.note = std::string(texts.setupAfterAllowingScreenRecording());
  } else if (diskFails && !remoteUsers) {
    model.note = std::string(texts.setupAfterTurningFullDisk());
  }
  model.relaunchCard = offerRelaunch && checkStatus(screenRecording) == SetupCheckStatus::pass;
  return model;
}

ConnectStepModel connectStepModel(const AppLocalizations& texts, const std::optional<SetupCheck>& remoteLogin,
                                  const std::optional<SetupCheck>& tmux, bool installingTmux,
                                  bool autoInstallAttempted) {
  ConnectStepModel model;
  const SetupCheckStatus ssh = checkStatus(remoteLogin);
  model.ssh = {std::string(texts.setupSshService()), ssh,
               ssh == SetupCheckStatus::pass ? std::optional<std::string>(texts.setupReadyConnectComputer())
                                             : checkDetail(remoteLogin)};
  const SetupCheckStatus sessions = checkStatus(tmux);
  model.tmux = {"tmux", sessions,
                sessions == SetupCheckStatus::pass ? std::optional<std::string>(texts.setupReadySessionsStayAlive())
                                                   : checkDetail(tmux)};
  model.installSpinner = installingTmux;
  model.installButton = !installingTmux && sessions == SetupCheckStatus::fail && autoInstallAttempted;
  model.remoteLoginHint = ssh == SetupCheckStatus::fail;
  return model;
}

std::vector<DoneStepRow> doneStepRows(const AppLocalizations& texts, const std::vector<SetupCheck>& checks) {
  const std::pair<std::string, const char*> rows[] = {
      {std::string(texts.setupSigned()), setup_check::signedIn},
      {std::string(texts.setupStartAtLogin()), setup_check::loginItem},
      {std::string(texts.setupStayMenuBar()), setup_check::menuBarPresence},
      {std::string(texts.setupSshService()), setup_check::remoteLogin},
      {"tmux", setup_check::tmux},
      {std::string(texts.setupScreenRecording()), setup_check::screenRecording},
      {std::string(texts.setupAccessibility()), setup_check::accessibility},
      {std::string(texts.setupFullDiskAccess()), setup_check::fullDiskAccess},
  };
  std::vector<DoneStepRow> models;
  for (const auto& [label, id] : rows) {
    const SetupCheck* check = findSetupCheck(checks, id);
    models.push_back({label, check != nullptr ? std::optional(check->status) : std::nullopt,
                      check != nullptr ? check->detail : std::nullopt});
  }
  return models;
}

}  // namespace vessa
