#pragma once

// The document outline as a sheet of the window's overlay, for editor
// views too narrow for the surface's own outline beside the document.

#include <gtkmm/widget.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "state/file_preview/editor_host_model.h"
#include "theme/app_theme.h"

namespace vessa {
class AppLocalizations;
}

namespace vessa::ui {

// Titled "Outline": one row per heading, indented 12 px per level, a row
// with a position jumping there and closing the sheet; without headings a
// short note instead. None when no overlay is above `anchor`.
std::optional<Future<std::optional<std::string>>> showOutlineOverlay(Gtk::Widget& anchor,
                                                                     const std::vector<OutlineEntry>& entries,
                                                                     std::function<void(int position)> jump,
                                                                     std::function<AppTheme()> theme,
                                                                     const AppLocalizations& texts);

}  // namespace vessa::ui
