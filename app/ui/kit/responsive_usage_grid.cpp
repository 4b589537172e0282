/*
 * Derives the column count from the width of each allocation and applies a changed count from an
 * idle callback, once the layout pass is over.
 */
#include "ui/kit/responsive_usage_grid.h"

#include <glibmm/main.h>

#include "domain/kit/overlays/overlay_size_rules.h"

namespace vessa::ui {

ResponsiveUsageGrid::ResponsiveUsageGrid(const std::vector<Gtk::Widget*>& children) : PlainFlowBox(children) {
  set_homogeneous(true);
  set_column_spacing(28);
  set_row_spacing(6);
  set_valign(Gtk::ALIGN_START);
  setColumns(1);
}

ResponsiveUsageGrid::~ResponsiveUsageGrid() = default;

void ResponsiveUsageGrid::setColumns(int columns) {
  columns_ = columns;
  // Equal minimum and maximum fix the count per line, whatever widths the children ask for.
  set_min_children_per_line(static_cast<guint>(columns));
  set_max_children_per_line(static_cast<guint>(columns));
}

void ResponsiveUsageGrid::on_size_allocate(Gtk::Allocation& allocation) {
  PlainFlowBox::on_size_allocate(allocation);
  const int columns = usageGridLayout(allocation.get_width()).columns;
  if (columns == columns_) return;
  // Set after this allocation: a new request now would be lost.
  Glib::signal_idle().connect_once(
      [weak = weak_.weakRef(), columns] {
        // The grid may be destroyed before the idle callback runs; the weak reference then yields
        // null.
        if (auto* self = weak.get()) self->setColumns(columns);
      },
      Glib::PRIORITY_HIGH_IDLE + 15);
}

}  // namespace vessa::ui
