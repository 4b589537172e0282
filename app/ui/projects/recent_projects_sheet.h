#pragma once

#include <functional>

#include "core/base/instant.h"
#include "core/async/task.h"
#include "state/projects/recent_projects_sheet_model.h"
#include "theme/app_theme.h"

namespace vessa {
class AppLocalizations;
}

namespace vessa::ui {

class UnifiedOverlay;

// "Add recent projects" on the overlay: the strong folders preselected, the
// further ones behind "More found"; resolves when the user closed it.
Task<RecentProjectsSheetResult> showRecentProjectsSheet(UnifiedOverlay& overlay, const AppLocalizations& texts,
                                                        std::function<AppTheme()> theme, RecentProjectsSheetModel model,
                                                        Instant now);

}  // namespace vessa::ui
