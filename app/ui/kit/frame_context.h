#pragma once

// What every view of the main window's frame is given: the providers, the
// catalogue, the colours painters draw with, the overlay stack and whether
// the user has engaged since the app came to the foreground.

#include <functional>

#include "core/providers/provider_container.h"
#include "l10n/l10n_context.h"
#include "theme/app_theme.h"

namespace vessa::ui {

class UnifiedOverlay;

struct FrameContext {
  ProviderContainer& container;
  L10nContext l10n;
  std::function<AppTheme()> theme;
  UnifiedOverlay& overlay;
  // A pointer or key was pressed since the app last resumed; until then the
  // detail pane takes no keyboard focus by itself.
  std::function<bool()> engaged;
};

}  // namespace vessa::ui
