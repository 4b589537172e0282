#pragma once

// What the assistant's check steps show for their check: the status row,
// the advice and buttons of a failing check, the switch and its tooltip.
// A missing check reads as still checking.

#include <optional>
#include <string>

#include "domain/host_setup/setup_checks.h"

namespace vessa {

class AppLocalizations;

struct SetupStatusRowModel {
  std::string label;
  SetupCheckStatus status = SetupCheckStatus::checking;
  std::optional<std::string> detail;
  bool operator==(const SetupStatusRowModel&) const = default;
};

struct SecureStorageStepModel {
  std::string title;
  std::string subtitle;
  SetupStatusRowModel row;
  // Only while the check fails: why, and what to do about it.
  std::optional<std::string> advice;
  bool showsSetUp = false;
  std::string setUpLabel;
  // For a locked keyring or one without its default collection.
  bool showsOpenKeyring = false;
  std::string openKeyringLabel;
  bool operator==(const SecureStorageStepModel&) const = default;
};
SecureStorageStepModel secureStorageStepModel(const std::optional<SetupCheck>& check, const AppLocalizations& texts);

// The advice for a failing secure storage check, chosen by its detail.
std::string secureStorageAdvice(const std::optional<std::string>& detail);

// The first words of the bar shown when preparing the keyring fails; the
// error's own text follows.
inline constexpr char secureStoragePrepareFailedLead[] =
    "Could not prepare secure storage. Repair or update the Vessa Link package, then try again. ";

struct AutostartStepModel {
  std::string title;
  std::string subtitle;
  SetupStatusRowModel row;
  bool switchOn = false;
  bool switchEnabled = true;
  std::string switchTooltip;
  std::string footnote;
  bool operator==(const AutostartStepModel&) const = default;
};
AutostartStepModel autostartStepModel(const std::optional<SetupCheck>& check, const AppLocalizations& texts);

struct RemoteLoginStepModel {
  std::string title;
  std::string subtitle;
  SetupStatusRowModel row;
  // Only while the check fails.
  bool showsEnable = false;
  std::string explanation;
  std::string enableLabel;
  bool enableEnabled = true;
  bool operator==(const RemoteLoginStepModel&) const = default;
};
// `busy` while enabling the SSH server runs.
RemoteLoginStepModel remoteLoginStepModel(const std::optional<SetupCheck>& check, bool busy,
                                          const AppLocalizations& texts);

struct TmuxStepModel {
  std::string title;
  std::string subtitle;
  SetupStatusRowModel row;
  bool showsProgress = false;
  bool showsInstall = false;
  std::string installLabel;
  // Only while the check fails: the package manager's way, with its command
  // when this distribution's is known.
  bool showsHint = false;
  std::string hint;
  std::optional<std::string> command;
  bool operator==(const TmuxStepModel&) const = default;
};
// `installing` while the assistant installs tmux; `autoInstallAttempted`
// once it tried by itself; `installCommand` this distribution's command.
TmuxStepModel tmuxStepModel(const std::optional<SetupCheck>& check, bool installing, bool autoInstallAttempted,
                            const std::optional<std::string>& installCommand, const AppLocalizations& texts);

}  // namespace vessa
