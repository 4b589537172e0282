#pragma once

#include <functional>

#include "database/navigation/navigation_queries.h"
#include "l10n/l10n_context.h"
#include "ui/kit/icon_button.h"

namespace vessa::ui {

// Switches a file dock instance between the sheet and beside chat: beside
// chat it offers "Show as sheet", otherwise "Show beside chat", each with
// its own icon. Named "file-dock-geometry-toggle".
class FileGeometryToggleButton : public IconButton {
 public:
  FileGeometryToggleButton(FileDockGeometry geometry, std::function<void()> onToggle, std::function<AppTheme()> theme,
                           L10nContext l10n);
  void setGeometry(FileDockGeometry geometry);

 private:
  L10nContext l10n_;
};

}  // namespace vessa::ui
