#include "state/host_mission_pane/host_mission_code.h"

#include "l10n/gen/app_localizations.h"

namespace vessa {

HostMissionCodeView hostMissionCodeView(const PairingCodeDisplayState& state, Instant now, HostInstallTarget target,
                                        const AppLocalizations& texts) {
  HostMissionCodeView view;
  view.display = pairingCodeDisplayView(state, now, texts);
  if (target == HostInstallTarget::mac) view.display.caption = std::string(texts.commonMacOpenVessaLink());
  // A failure decides even while an old code is held: the display then
  // shows the error, not the code.
  view.offersNewCode = state.failed || (state.code && now > state.code->expiresAt);
  view.newCodeEnabled = view.offersNewCode && !state.busy;
  return view;
}

}  // namespace vessa
