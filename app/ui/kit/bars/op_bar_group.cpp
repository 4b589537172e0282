/*
 * Lays its children out along the side of the enclosing operation bar and paints a rounded
 * background under them. The side is looked up again whenever the group's place in the widget tree
 * changes, and it decides both the orientation and which of the two size requests is fixed.
 */
#include "ui/kit/bars/op_bar_group.h"

#include <algorithm>

#include "state/kit/kit_paint.h"
#include "ui/ui_scale/ui_scale_scope.h"
#include "ui/kit/bars/operation_bar.h"

namespace vessa::ui {
namespace {

// With the padding of 4 on both sides, 44 leaves 36 for a child; the radius is half of it, which
// makes the ends full half circles.
constexpr double kThickness = 44;
constexpr double kPadding = 4;
constexpr double kRadius = 22;

}  // namespace

OpBarGroup::OpBarGroup(std::function<AppTheme()> theme)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL), theme_(std::move(theme)) {
  get_style_context()->add_class("op-bar-group");
  set_app_paintable(true);
  set_spacing(4);
  set_border_width(kPadding);
  set_halign(Gtk::ALIGN_CENTER);
  set_valign(Gtk::ALIGN_CENTER);
}

void OpBarGroup::append(Gtk::Widget& child) { pack_start(child, Gtk::PACK_SHRINK); }

// Outside any operation bar the lookup answers bottom, so a group not yet placed is a row.
void OpBarGroup::followSide() {
  side_ = OpBarAxisScope::sideOf(*this);
  set_orientation(side_ == OpBarSide::bottom ? Gtk::ORIENTATION_HORIZONTAL : Gtk::ORIENTATION_VERTICAL);
  queue_resize();
}

// Needed besides on_parent_changed: an ancestor may be put into a window later, while the group's
// direct parent stays the same.
void OpBarGroup::on_hierarchy_changed(Gtk::Widget* previousToplevel) {
  Gtk::Box::on_hierarchy_changed(previousToplevel);
  followSide();
}

void OpBarGroup::on_parent_changed(Gtk::Widget* previousParent) {
  Gtk::Box::on_parent_changed(previousParent);
  followSide();
}

void OpBarGroup::get_preferred_height_vfunc(int& minimum, int& natural) const {
  // Only the size across the bar is fixed; along it the children decide.
  if (side_ != OpBarSide::bottom) return Gtk::Box::get_preferred_height_vfunc(minimum, natural);
  minimum = natural = UiScaleScope::pixelsOf(*this, kThickness);
}

void OpBarGroup::get_preferred_width_vfunc(int& minimum, int& natural) const {
  if (side_ == OpBarSide::bottom) return Gtk::Box::get_preferred_width_vfunc(minimum, natural);
  minimum = natural = UiScaleScope::pixelsOf(*this, kThickness);
}

bool OpBarGroup::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double width = get_allocated_width();
  const double height = get_allocated_height();
  // A group smaller than its radius gets a tighter corner: 30 by 44 at scale 1 gives min(22, 15,
  // 22) = 15.
  const double radius = std::min({UiScaleScope::pixelsOf(*this, kRadius) * 1.0, width / 2, height / 2});
  setSourceArgb(cr->cobj(), theme_().colorScheme.surface);
  roundedRectangle(cr->cobj(), KitRect{0, 0, width, height}, radius);
  cr->fill();
  return Gtk::Box::on_draw(cr);
}

}  // namespace vessa::ui
