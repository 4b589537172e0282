#pragma once

#include <functional>

#include "core/providers/provider_container.h"
#include "core/async/task.h"
#include "l10n/l10n_context.h"
#include "theme/app_theme.h"

namespace vessa::ui {

class UnifiedOverlay;

// Shows a fresh pairing code that another computer types in to join this
// account, with the time it has left. Every opening issues a new code.
Task<void> showPairingCodeDialog(UnifiedOverlay& overlay, ProviderContainer& container, const L10nContext& context,
                                 std::function<AppTheme()> theme);

}  // namespace vessa::ui
