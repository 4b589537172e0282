/*
 * Draws a tab entirely by itself on top of a plain GTK button, which supplies clicks, focus and
 * keyboard handling. One paint record feeds both the size requests and the drawing; its colours
 * and font are refreshed from the theme at each draw.
 */
#include "ui/kit/bars/flow3_tab_item.h"

#include "ui/ui_scale/ui_scale_scope.h"

namespace vessa::ui {

Flow3TabItem::Flow3TabItem(std::string label, KitIcon icon, int index, std::function<AppTheme()> theme)
    : index_(index), theme_(std::move(theme)) {
  paint_.label = std::move(label);
  paint_.icon = icon;
  // Set already here because the size is measured before the first draw.
  paint_.fontFamily = theme_().fontFamily;
  set_can_focus(true);
  set_relief(Gtk::RELIEF_NONE);
  get_accessible()->set_role(Atk::ROLE_PAGE_TAB);
  get_accessible()->set_name(paint_.label);
}

void Flow3TabItem::setSelectedIndex(int selected) {
  const bool now = selected == index_;
  if (now == paint_.selected) return;
  paint_.selected = now;
  queue_draw();
}

void Flow3TabItem::get_preferred_width_vfunc(int& minimum, int& natural) const {
  minimum = natural = static_cast<int>(layoutFlow3Tab(paint_).width * UiScaleScope::factorOf(*this));
}

void Flow3TabItem::get_preferred_height_vfunc(int& minimum, int& natural) const {
  minimum = natural = static_cast<int>(layoutFlow3Tab(paint_).height * UiScaleScope::factorOf(*this));
}

bool Flow3TabItem::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  auto theme = theme_();
  const auto& scheme = theme.colorScheme;
  paint_.fontFamily = theme.fontFamily;
  paint_.content = paint_.selected ? scheme.onSurface : scheme.onSurfaceVariant;
  paint_.indicator = scheme.primary;
  const double scale = UiScaleScope::factorOf(*this);
  // Back to unscaled units, as the context is scaled: 150 pixels at scale 1.5 are 100.
  const double width = get_allocated_width() / scale, height = get_allocated_height() / scale;
  cr->scale(scale, scale);
  paintFlow3Tab(cr->cobj(), paint_, width, height);
  if (has_visible_focus()) {
    cr->set_line_width(2);
    setSourceArgb(cr->cobj(), scheme.primary, 0.6);
    // Inset by 2, the 2 wide stroke covers 1 to 3 from the edge and is not cut off.
    roundedRectangle(cr->cobj(), KitRect{2, 2, width - 4, height - 4}, 8);
    cr->stroke();
  }
  // The button's own drawing is not called, so no themed frame or label appears.
  return true;
}

}  // namespace vessa::ui
