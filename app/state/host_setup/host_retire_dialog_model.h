#pragma once

// What the dialog that retires another computer shows for a state and the
// time now. GTK-free so every step is tested as a table.

#include <optional>
#include <string>

#include "core/base/instant.h"
#include "state/host_setup/host_retire.h"

namespace vessa {

class AppLocalizations;

// The message for an error the flow holds: each refusal the backend names
// has its own, every other failure the generic one.
std::optional<std::string> hostRetireErrorMessage(const std::optional<std::string>& error,
                                                  const AppLocalizations& texts);

struct HostRetireDialogModel {
  std::string title;
  std::string description;
  std::string warning;
  std::string codeHint;
  bool showsProgress = false;
  std::optional<std::string> error;
  std::string resendLabel;
  bool resendEnabled = false;
  std::string confirmLabel;
  bool confirmEnabled = false;
  bool operator==(const HostRetireDialogModel&) const = default;
};

// `email` is empty when nobody is signed in.
HostRetireDialogModel hostRetireDialogModel(const HostRetireState& state, const std::string& computerName,
                                            const std::string& email, Instant now, const AppLocalizations& texts);

}  // namespace vessa
