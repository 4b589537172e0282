/*
 * Watches primary-button drags on the area and hands one that began on the strip to
 * startDragging_, at most once per gesture. Drag begin clears started_ and turns away presses
 * outside covers; the updates then wait for enough movement before the hand-over.
 */
#include "ui/frame/window_drag_strip.h"

#include <gtkmm/settings.h>
#include <gtkmm/window.h>

#include <cmath>

namespace vessa::ui {

WindowDragStrip::WindowDragStrip(Gtk::Widget& area, StartDragging startDragging)
    : area_(area), drag_(Gtk::GestureDrag::create(area)), startDragging_(std::move(startDragging)) {
  // An empty callback falls back to moving the toplevel, and does nothing while the area sits in
  // no window.
  if (!startDragging_) {
    startDragging_ = [&area](int button, int rootX, int rootY, guint32 time) {
      if (auto* window = dynamic_cast<Gtk::Window*>(area.get_toplevel())) {
        window->begin_move_drag(button, rootX, rootY, time);
      }
    };
  }
  // Seen before the widgets under the strip, and never claimed: they keep
  // the press.
  drag_->set_propagation_phase(Gtk::PHASE_CAPTURE);
  drag_->set_button(GDK_BUTTON_PRIMARY);
  drag_->signal_drag_begin().connect([this](double x, double y) {
    started_ = false;
    if (!covers(x, y)) drag_->set_state(Gtk::EVENT_SEQUENCE_DENIED);
  });
  drag_->signal_drag_update().connect([this](double dx, double dy) {
    if (started_) return;
    int threshold = 8;
    if (auto settings = area_.get_settings()) threshold = settings->property_gtk_dnd_drag_threshold().get_value();
    // Small movements stay a click: with a threshold of 8, an offset of (5, 5) is about 7.1 and
    // waits, while (6, 6) is about 8.5 and starts the move.
    if (std::hypot(dx, dy) < threshold) return;
    started_ = true;
    const GdkEvent* event = drag_->get_last_event(drag_->get_current_sequence());
    double rootX = 0, rootY = 0;
    if (event != nullptr) gdk_event_get_root_coords(event, &rootX, &rootY);
    const guint32 time = event != nullptr ? gdk_event_get_time(event) : GDK_CURRENT_TIME;
    startDragging_(GDK_BUTTON_PRIMARY, static_cast<int>(rootX), static_cast<int>(rootY), time);
  });
}

WindowDragStrip::~WindowDragStrip() = default;

bool WindowDragStrip::covers(double x, double y) const {
  return x >= left && x < area_.get_allocated_width() && y >= 0 && y < height;
}

}  // namespace vessa::ui
