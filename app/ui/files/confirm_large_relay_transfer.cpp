/*
 * Asks a yes-or-no question in a dialog overlay and suspends until it closes, then reduces the
 * closing value to a bool.
 */
#include "ui/files/confirm_large_relay_transfer.h"

#include <utility>

#include "l10n/gen/app_localizations.h"
#include "state/files/file_transfer_controller.h"
#include "state/kit/overlays/overlay_actions.h"
#include "ui/kit/overlays/unified_overlay.h"

namespace vessa::ui {

Task<bool> confirmLargeRelayTransfer(UnifiedOverlay& overlay, const AppLocalizations& texts, std::string action,
                                     std::int64_t size) {
  auto question = largeRelayTransferTexts(texts, action, size);
  OverlayOptions options;
  options.title = std::move(question.title);
  options.description = std::move(question.body);
  options.asDialog = true;
  // The action is moved away only here, after the question's texts were made from it.
  options.actions = UnifiedOverlay::confirmActions(texts, overlay.theme(), std::move(action));
  auto closed = overlay.show(std::move(options));
  const auto value = co_await std::move(closed);
  // Both a missing value and one other than overlayConfirmed give false.
  co_return value && *value == overlayConfirmed;
}

}  // namespace vessa::ui
