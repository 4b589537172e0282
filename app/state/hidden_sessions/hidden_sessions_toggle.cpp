#include "state/hidden_sessions/hidden_sessions_toggle.h"

#include "l10n/gen/app_localizations.h"

namespace vessa {

HiddenSessionsToggleView hiddenSessionsToggleView(std::optional<std::int64_t> hiddenCount, bool revealed,
                                                  const AppLocalizations& texts) {
  HiddenSessionsToggleView view;
  // Revealed, it stays even when nothing is hidden any more, so the user can
  // still turn the reveal off.
  view.shown = revealed || (hiddenCount && *hiddenCount > 0);
  view.active = revealed;
  view.name = std::string(texts.profileShowHiddenSessions());
  const std::string detail = revealed ? std::string(texts.profileShowHiddenSessionsHint())
                                      : texts.profileHiddenSessionCount(hiddenCount.value_or(0));
  view.tooltip = view.name + "\n" + detail;
  return view;
}

}  // namespace vessa
