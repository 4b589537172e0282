#include "ui/ui_scale/safe_area_frame.h"

#include "ui/ui_scale/ui_scale_scope.h"

namespace vessa::ui {

namespace {

// No platform query exists for the housing's side here.
SensorHousingSide querySensorHousingSide() { return SensorHousingSide::none; }

}  // namespace

SafeAreaFrame::SafeAreaFrame(Gtk::Widget& child) {
  set_visible_window(false);
  add(child);
  side_ = querySensorHousingSide();
}

void SafeAreaFrame::setWindowInsets(HorizontalInsets insets) {
  window_ = insets;
  refresh();
}

void SafeAreaFrame::on_size_allocate(Gtk::Allocation& allocation) {
  Gtk::EventBox::on_size_allocate(allocation);
  refresh();
}

void SafeAreaFrame::refresh() {
  side_ = querySensorHousingSide();
  // The breakpoint is in the interface scale's units, the insets in pixels.
  const auto area = UiScaleScope::metricsOf(*this, get_allocated_width(), get_allocated_height());
  auto kept = keptSafeInsets(area.width, area.height, window_, side_);
  if (kept == kept_) return;
  kept_ = kept;
  insetsChanged_.emit();
}

HorizontalInsets SafeAreaFrame::insetsOf(const Gtk::Widget& widget) {
  for (auto* parent = widget.get_parent(); parent != nullptr; parent = parent->get_parent()) {
    if (auto* frame = dynamic_cast<const SafeAreaFrame*>(parent)) return frame->kept_;
  }
  return {};
}

}  // namespace vessa::ui
