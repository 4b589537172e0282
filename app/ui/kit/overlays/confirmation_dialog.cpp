/*
 * Fills the options for an end-aligned confirm dialog, with buttons from
 * UnifiedOverlay::confirmActions; showing it is left to the caller.
 */
#include "ui/kit/overlays/confirmation_dialog.h"

#include <optional>
#include <utility>

namespace vessa::ui {

OverlayOptions confirmationDialog(FrameContext& context, std::string title, std::string description,
                                  std::string confirmLabel, bool destructive) {
  OverlayOptions options;
  options.asDialog = true;
  options.title = std::move(title);
  options.description = std::move(description);
  // With nullopt no cancel label is passed on, so the action builder settles that text.
  options.actions = UnifiedOverlay::confirmActions(*context.l10n.l10n(), context.theme, std::move(confirmLabel),
                                                   std::nullopt, destructive);
  options.actionsAlignment = ActionsAlignment::end;
  return options;
}

}  // namespace vessa::ui
