#pragma once

// The mission's pairing code view: the code shown for the computer to type
// in, drawn from the shared pairing code display with the target's caption
// and the way to a new code.

#include "core/base/instant.h"
#include "domain/host_install_target/host_install_target.h"
#include "state/pairing/pairing_code_display.h"

namespace vessa {

class AppLocalizations;

struct HostMissionCodeView {
  PairingCodeDisplayView display;
  // "Get a new code", once the code expired or issuing failed.
  bool offersNewCode = false;
  bool newCodeEnabled = false;
  bool operator==(const HostMissionCodeView&) const = default;
};

HostMissionCodeView hostMissionCodeView(const PairingCodeDisplayState& state, Instant now, HostInstallTarget target,
                                        const AppLocalizations& texts);

}  // namespace vessa
