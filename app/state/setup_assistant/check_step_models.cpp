#include "state/setup_assistant/check_step_models.h"

#include "l10n/gen/app_localizations.h"

namespace vessa {
namespace {

SetupCheckStatus statusOf(const std::optional<SetupCheck>& check) {
  return check ? check->status : SetupCheckStatus::checking;
}

std::optional<std::string> detailOf(const std::optional<SetupCheck>& check) {
  return check ? check->detail : std::nullopt;
}

}  // namespace

std::string secureStorageAdvice(const std::optional<std::string>& detail) {
  const std::string text = detail.value_or("");
  if (text == "No desktop keyring service is running") {
    return "No desktop keyring service is running, so sign-in secrets can't be saved. Install and start GNOME Keyring "
           "(e.g. `gnome-keyring-daemon --start --components=secrets`, and add it to your compositor's autostart), "
           "then try again.";
  }
  if (text == "Default keyring collection is missing") {
    return "Your desktop keyring has no default collection yet. Open Vessa Link > Setup and use 'Set up secure "
           "storage' to create one, then try again.";
  }
  if (text == "Desktop keyring is locked") {
    return "Can't access your desktop keyring, so sign-in secrets can't be saved. Unlock your keyring and try again. "
           "(On Linux with passwordless auto-login, the login keyring stays locked — set a keyring password or "
           "unlock it manually.)";
  }
  if (text == "Secure storage is unavailable") {
    return "Secure storage is unavailable. Repair or update the Vessa Link package, then try again.";
  }
  if (text == "Secure storage verification failed") return "Vessa Link could not verify secure storage. Try setting it up again.";
  return "Set up secure storage to create or unlock your password keyring. Enter your password in the system window, "
         "then return here. Vessa Link checks again automatically.";
}

SecureStorageStepModel secureStorageStepModel(const std::optional<SetupCheck>& check, const AppLocalizations& texts) {
  SecureStorageStepModel model;
  model.title = texts.setupStoreKeysSecurely();
  model.subtitle = texts.setupKeysLiveDesktopKeyring();
  const auto status = statusOf(check);
  // A pass through the file fallback carries a detail; the ready text is
  // what the user needs to read.
  model.row = {std::string(texts.setupSecureStorage()), status,
               status == SetupCheckStatus::pass ? std::optional<std::string>(texts.setupReadyKeysStoredKeyring())
                                                : detailOf(check)};
  if (status != SetupCheckStatus::fail) return model;
  const auto detail = detailOf(check);
  model.advice = secureStorageAdvice(detail);
  model.showsSetUp = true;
  model.setUpLabel = "Set up secure storage";
  model.showsOpenKeyring = detail == "Desktop keyring is locked" || detail == "Default keyring collection is missing";
  if (model.showsOpenKeyring) model.openKeyringLabel = "Open Passwords and Keys";
  return model;
}

AutostartStepModel autostartStepModel(const std::optional<SetupCheck>& check, const AppLocalizations& texts) {
  AutostartStepModel model;
  model.title = texts.setupStartVessaLinkLogin();
  model.subtitle = texts.setupStartLoginStayReachable();
  const auto status = statusOf(check);
  model.row = {std::string(texts.setupStartAtLoginRecommended()), status,
               status == SetupCheckStatus::unsupported ? std::optional<std::string>(texts.setupNotAvailableSystem())
                                                       : detailOf(check)};
  model.switchOn = status == SetupCheckStatus::pass;
  model.switchEnabled = status != SetupCheckStatus::unsupported;
  switch (status) {
    case SetupCheckStatus::checking:
      model.switchTooltip = texts.setupCheckingIfVessaLink();
      break;
    case SetupCheckStatus::pass:
      model.switchTooltip = texts.setupStartAtLoginSelect();
      break;
    case SetupCheckStatus::fail:
      model.switchTooltip = texts.setupStartAtLoginOff();
      break;
    case SetupCheckStatus::unsupported:
      model.switchTooltip = texts.setupStartAtLoginUnavailable();
      break;
  }
  model.footnote = texts.setupAutostartEntryPath();
  return model;
}

RemoteLoginStepModel remoteLoginStepModel(const std::optional<SetupCheck>& check, bool busy,
                                          const AppLocalizations& texts) {
  RemoteLoginStepModel model;
  model.title = texts.setupConnectComputer();
  model.subtitle = texts.setupConnectComputerOverSsh();
  const auto status = statusOf(check);
  // The check's own detail names the probe; the user is told what it means.
  std::optional<std::string> detail;
  if (status == SetupCheckStatus::pass) detail = std::string(texts.setupReadyConnectComputer());
  if (status == SetupCheckStatus::fail) detail = std::string(texts.setupSshServerNotReachable());
  model.row = {std::string(texts.setupSshService()), status, detail};
  if (status != SetupCheckStatus::fail) return model;
  model.showsEnable = true;
  model.explanation =
      "Enable SSH to allow secure connections to this computer. The system may ask for administrator authorization.";
  model.enableLabel = busy ? "Setting up SSH…" : "Enable SSH";
  model.enableEnabled = !busy;
  return model;
}

TmuxStepModel tmuxStepModel(const std::optional<SetupCheck>& check, bool installing, bool autoInstallAttempted,
                            const std::optional<std::string>& installCommand, const AppLocalizations& texts) {
  TmuxStepModel model;
  model.title = texts.setupKeepSessionsAlive();
  model.subtitle = texts.setupTmuxKeepsAgentsRunning();
  const auto status = statusOf(check);
  model.row = {"tmux", status,
               status == SetupCheckStatus::pass ? std::optional<std::string>(texts.setupReadySessionsStayAlive())
                                                : detailOf(check)};
  model.showsProgress = installing;
  // Before the assistant's own attempt the button would only race it.
  model.showsInstall = !installing && status == SetupCheckStatus::fail && autoInstallAttempted;
  if (model.showsInstall) model.installLabel = texts.setupInstallTmux();
  if (status != SetupCheckStatus::fail) return model;
  model.showsHint = true;
  model.command = installCommand;
  model.hint = installCommand ? texts.setupOrInstallDistributionPackage() : texts.setupInstallTmuxPackageManager();
  return model;
}

}  // namespace vessa
