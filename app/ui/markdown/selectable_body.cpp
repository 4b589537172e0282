/*
 * Forwards the child and theme to the region, adding nothing itself.
 */
#include "ui/markdown/selectable_body.h"

namespace vessa::ui {

SelectableBody::SelectableBody(Gtk::Widget& child, std::function<AppTheme()> theme)
    : SelectionChipRegion(child, std::move(theme)) {}

}  // namespace vessa::ui
