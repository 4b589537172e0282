#pragma once

#include "ui/selection/selection_chip_region.h"

namespace vessa::ui {

// A body the user selects in as one document: selection, copy, chips and
// select-all of the kit's region over the text painted below it; each
// painted body copies its blocks line by line.
class SelectableBody : public SelectionChipRegion {
 public:
  // `child` is managed.
  SelectableBody(Gtk::Widget& child, std::function<AppTheme()> theme);
};

}  // namespace vessa::ui
