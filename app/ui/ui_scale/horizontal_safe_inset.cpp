/*
 * Turns the side insets kept by the nearest SafeAreaFrame above into margins on the child. A
 * change in the widget's ancestry makes follow() look for that frame again and listen to it, while
 * apply() copies the insets over.
 */
#include "ui/ui_scale/horizontal_safe_inset.h"

#include <glibmm/main.h>

#include <cmath>

#include "ui/ui_scale/safe_area_frame.h"

namespace vessa::ui {

HorizontalSafeInset::HorizontalSafeInset(Gtk::Widget& child) : child_(child) {
  set_visible_window(false);
  add(child);
  signal_hierarchy_changed().connect([this](Gtk::Widget*) { follow(); });
}

HorizontalSafeInset::~HorizontalSafeInset() { frameChanged_.disconnect(); }

void HorizontalSafeInset::follow() {
  frameChanged_.disconnect();
  for (auto* parent = get_parent(); parent != nullptr; parent = parent->get_parent()) {
    if (auto* frame = dynamic_cast<SafeAreaFrame*>(parent)) {
      // The frame learns its insets while it is allocated: padded after
      // that allocation, as a new size request now would be lost.
      frameChanged_ = frame->signalInsetsChanged().connect([this] {
        // This priority ranks just ahead of GDK's redraw at HIGH_IDLE + 20. The idle outlives a
        // disconnect of frameChanged_, hence the weak reference.
        Glib::signal_idle().connect_once(
            [weak = weak_.weakRef()] {
              if (auto* inset = weak.get()) inset->apply();
            },
            Glib::PRIORITY_HIGH_IDLE + 15);
      });
      break;
    }
  }
  apply();
}

void HorizontalSafeInset::apply() {
  auto insets = SafeAreaFrame::insetsOf(*this);
  // Equal insets end here, so no needless resize is queued.
  if (insets == applied_) return;
  applied_ = insets;
  child_.set_margin_start(static_cast<int>(std::lround(insets.left)));
  child_.set_margin_end(static_cast<int>(std::lround(insets.right)));
}

}  // namespace vessa::ui
