#pragma once

#include <functional>

#include "core/async/task.h"
#include "theme/app_theme.h"

namespace vessa {
class AppLocalizations;
}  // namespace vessa

namespace vessa::ui {

class UnifiedOverlay;

// The connectivity guide's dialog for a user without a host: "Got it"
// closes it; "Show me how" closes it and then runs `showMeHow`.
Task<void> showNeedHostDialog(UnifiedOverlay& overlay, const AppLocalizations& texts,
                              std::function<AppTheme()> theme, std::function<void()> showMeHow);

}  // namespace vessa::ui
