#pragma once

// The chips that select and copy read-only text belong to the selection
// views, which stand above the file views (they reach the composer's quote
// sheet), so the app hands their maker over once at start; without one a
// body is shown as it is.

#include <gtkmm/widget.h>

#include <functional>

#include "theme/app_theme.h"

namespace vessa::ui {

// Wraps `child` (managed) in a managed region and answers the region.
using SelectableRegionMaker = std::function<Gtk::Widget&(Gtk::Widget& child, std::function<AppTheme()> theme)>;

// Main loop only; set once by the app (and by view tests).
void setSelectableRegionMaker(SelectableRegionMaker maker);
// The region around `child`, or `child` itself without a maker.
Gtk::Widget& selectableRegion(Gtk::Widget& child, std::function<AppTheme()> theme);

}  // namespace vessa::ui
