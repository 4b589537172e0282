/*
 * Maps a host's screen access state to the pill's localized label and tooltip, its eye and its
 * tone, or to no pill at all.
 */
#include "state/virtual_display/screen_access_pill_model.h"

#include "l10n/gen/app_localizations.h"

namespace vessa {

std::optional<ScreenAccessPillLook> screenAccessPillLook(HostScreenAccessState state, const AppLocalizations& texts) {
  ScreenAccessPillLook look;
  look.label = std::string(texts.screenAccessScreen());
  switch (state) {
    case HostScreenAccessState::unavailable:
      return std::nullopt;
    case HostScreenAccessState::granted:
      // The other states keep the closed eye of the default look.
      look.eyeOpen = true;
      look.tooltip = std::string(texts.screenAccessSessionSeeScreenSelect());
      break;
    case HostScreenAccessState::appPermissionMissing:
      look.tooltip = std::string(texts.screenAccessVessaLinkNeedsSystem());
      // Only a missing app permission raises the tone; the rest stay muted.
      look.tone = ScreenAccessPillTone::warning;
      break;
    case HostScreenAccessState::available:
      look.tooltip = std::string(texts.screenAccessSessionCannotSeeScreen());
      break;
  }
  return look;
}

}  // namespace vessa
