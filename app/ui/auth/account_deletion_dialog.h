#pragma once

#include <functional>

#include "core/providers/provider_container.h"
#include "core/async/task.h"
#include "l10n/l10n_context.h"
#include "theme/app_theme.h"

namespace vessa::ui {

class UnifiedOverlay;

// Deletes the signed-in account after a mailed code or the account password.
// The first code is requested before the dialog shows; any close but a
// deletion resets the flow.
Task<void> showAccountDeletionDialog(UnifiedOverlay& overlay, ProviderContainer& container, const L10nContext& context,
                                     std::function<AppTheme()> theme);

}  // namespace vessa::ui
