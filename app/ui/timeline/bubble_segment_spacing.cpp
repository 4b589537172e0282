/*
 * Keeps equal margins above and below one child, choosing them again when the timeline width scope
 * notifies it or the widget moves in the hierarchy.
 */
#include "ui/timeline/bubble_segment_spacing.h"

#include "ui/timeline/timeline_width_scope.h"

namespace vessa::ui {

BubbleSegmentSpacing::BubbleSegmentSpacing(Gtk::Widget& child) : Gtk::Box(Gtk::ORIENTATION_VERTICAL) {
  pack_start(child, Gtk::PACK_EXPAND_WIDGET);
  update();
}

double BubbleSegmentSpacing::spacingFor(std::optional<double> timelineWidth) {
  return timelineWidth && *timelineWidth >= 720 ? 16 : 12;
}

void BubbleSegmentSpacing::on_hierarchy_changed(Gtk::Widget* previousTopLevel) {
  Gtk::Box::on_hierarchy_changed(previousTopLevel);
  scope_ = {};
  // The widget may now sit under another scope, or under none, so the listener is registered
  // afresh after each move.
  if (auto* scope = TimelineWidthScope::scopeOf(*this)) scope_ = scope->addListener([this] { update(); });
  update();
}

void BubbleSegmentSpacing::update() {
  const double spacing = spacingFor(TimelineWidthScope::maybeOf(*this));
  if (spacing == spacing_) return;
  spacing_ = spacing;
  set_margin_top(static_cast<int>(spacing));
  set_margin_bottom(static_cast<int>(spacing));
}

}  // namespace vessa::ui
