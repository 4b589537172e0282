/*
 * Holds the maker in a function-local static; a maker installed later affects only the bodies
 * wrapped after it, not those already shown.
 */
#include "ui/file_preview/selectable_region.h"

#include <utility>

namespace vessa::ui {
namespace {

SelectableRegionMaker& maker() {
  static SelectableRegionMaker installed;
  return installed;
}

}  // namespace

void setSelectableRegionMaker(SelectableRegionMaker made) { maker() = std::move(made); }

Gtk::Widget& selectableRegion(Gtk::Widget& child, std::function<AppTheme()> theme) {
  if (!maker()) return child;
  return maker()(child, std::move(theme));
}

}  // namespace vessa::ui
