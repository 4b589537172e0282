#pragma once

#include <functional>

#include "core/providers/provider_container.h"
#include "core/async/task.h"
#include "domain/hosts/account_host.h"
#include "l10n/l10n_context.h"
#include "theme/app_theme.h"

namespace vessa::ui {

class UnifiedOverlay;

// Signs another device of the account out: a code mailed to the account,
// typed here, then the confirmation. The flow starts again from nothing
// whenever the dialog closes.
Task<void> showDeviceLogoutDialog(UnifiedOverlay& overlay, ProviderContainer& container, const L10nContext& context,
                                  std::function<AppTheme()> theme, AccountHost device);

}  // namespace vessa::ui
