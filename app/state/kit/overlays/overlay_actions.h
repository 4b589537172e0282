#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state/kit/overlays/overlay_context.h"

namespace vessa {

class AppLocalizations;

// The value an overlay closes with when its confirm button is pressed.
inline constexpr std::string_view overlayConfirmed = "true";

// The cancel text button: `label`, or "Cancel" in the catalogue's language;
// pressing it runs `onPressed`, or closes the overlay without a value.
OverlayAction cancelAction(const AppLocalizations& texts, std::optional<std::string> label = std::nullopt,
                           std::function<void()> onPressed = {});

// Cancel, then a confirm button (destructive or primary) that closes the
// overlay with `overlayConfirmed`.
std::vector<OverlayAction> confirmActions(const AppLocalizations& texts, std::string confirmLabel,
                                          std::optional<std::string> cancelLabel = std::nullopt,
                                          bool isDestructive = false);

}  // namespace vessa
