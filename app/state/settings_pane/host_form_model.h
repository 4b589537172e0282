#pragma once

// The host form of the devices section, apart from GTK: which fields it
// shows for the draft, their texts, and the changes its choices make.

#include <optional>
#include <string>

#include "state/host_setup/host_edit.h"
#include "state/kit/kit_icon.h"

namespace vessa {

class AppLocalizations;

// What the user toggles in the form; they last as long as the form.
struct HostFormToggles {
  bool showAdvanced = false;
  bool obscureSecret = true;
  bool operator==(const HostFormToggles&) const = default;
};

enum class HostTargetField { address, relayHostname };

struct HostFormModel {
  // "Edit " and the name the host had when editing began; "New SSH host"
  // for a host not stored yet.
  std::string title;
  HostTargetField target = HostTargetField::address;
  std::string targetLabel;
  std::string targetHint;
  std::string secretLabel;
  std::string secretHint;
  // A password, hidden until shown; a key is several lines and never hidden.
  bool secretMultiline = false;
  bool secretMasked = true;
  KitIcon visibilityIcon = KitIcon::visibility;
  std::string visibilityTooltip;
  KitIcon advancedIcon = KitIcon::expandMore;
  // Under the port field while the port cannot be saved.
  std::optional<std::string> portError;

  bool operator==(const HostFormModel&) const = default;
};

// `creating` is the draft the form was made for, `current` the draft now.
HostFormModel hostFormModel(const AppLocalizations& texts, const HostDraft& creating, const HostDraft& current,
                            const HostFormToggles& toggles);

// The one change a choice of the authentication kind makes: the new kind
// and an empty secret, so an untouched secret field keeps the stored one.
HostDraft withAuthChosen(const HostDraft& draft, HostAuth auth);
// A choice of the connection method; none keeps the current one. Address
// and relay host name both stay in the draft.
HostDraft withTransportChosen(const HostDraft& draft, std::optional<HostTransport> transport);

}  // namespace vessa
