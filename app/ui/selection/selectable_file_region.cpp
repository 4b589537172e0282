/*
 * Registers a maker that wraps a widget in a managed SelectionChipRegion; the caller must put the
 * returned region into a container, which then owns it.
 */
#include "ui/selection/selectable_file_region.h"

#include <utility>

#include "ui/file_preview/selectable_region.h"
#include "ui/selection/selection_chip_region.h"

namespace vessa::ui {

void installSelectableFileRegions() {
  setSelectableRegionMaker([](Gtk::Widget& child, std::function<AppTheme()> theme) -> Gtk::Widget& {
    auto* region = Gtk::make_managed<SelectionChipRegion>(child, std::move(theme));
    region->set_name("selection-chip-region");
    return *region;
  });
}

}  // namespace vessa::ui
