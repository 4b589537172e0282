/*
 * Builds the buttons of an overlay as plain data, with confirmActions taking its first button from
 * cancelAction so that cancelling is set up in one place.
 */
#include "state/kit/overlays/overlay_actions.h"

#include "l10n/gen/app_localizations.h"

namespace vessa {

OverlayAction cancelAction(const AppLocalizations& texts, std::optional<std::string> label,
                           std::function<void()> onPressed) {
  OverlayAction action;
  // Only a missing label falls back to the translated text; an empty string counts as a label and
  // is used.
  action.label = label ? std::move(*label) : std::string(texts.commonCancel());
  action.cancel = true;
  action.onPressed = std::move(onPressed);
  return action;
}

std::vector<OverlayAction> confirmActions(const AppLocalizations& texts, std::string confirmLabel,
                                          std::optional<std::string> cancelLabel, bool isDestructive) {
  OverlayAction confirm;
  confirm.label = std::move(confirmLabel);
  confirm.style = isDestructive ? ActionStyle::destructive : ActionStyle::primary;
  confirm.value = std::string(overlayConfirmed);
  return {cancelAction(texts, std::move(cancelLabel)), std::move(confirm)};
}

}  // namespace vessa
