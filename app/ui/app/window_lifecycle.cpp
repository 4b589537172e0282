/*
 * Folds the window's mapped, iconified and focused flags and a shutdown flag into one lifecycle
 * state. Each setter stores its flag and goes through publish(), which works the state out afresh
 * from all the flags. follow() connects the window's signals to the setters.
 */
#include "ui/app/window_lifecycle.h"

#include <gtkmm/window.h>

#include "core/providers/app_lifecycle.h"
#include "core/base/log.h"

namespace vessa::ui {

WindowLifecycle::~WindowLifecycle() {
  for (auto& connection : connections_) connection.disconnect();
}

void WindowLifecycle::follow(Gtk::Window& window) {
  // The signals report later changes, so the flags start from what the window is now; the
  // iconified flag waits for the first window state event.
  mapped_ = window.get_mapped();
  focused_ = window.is_active();
  connections_.push_back(window.signal_map().connect([this] { setMapped(true); }));
  connections_.push_back(window.signal_unmap().connect([this] { setMapped(false); }));
  connections_.push_back(window.signal_window_state_event().connect(
      [this](GdkEventWindowState* event) {
        setIconified((event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0);
        // False lets the other handlers of this event run too.
        return false;
      },
      false));
  // is-active is GTK's own reading of focus-in/focus-out on the toplevel.
  connections_.push_back(
      window.property_is_active().signal_changed().connect([this, &window] { setFocused(window.is_active()); }));
  publish();
}

void WindowLifecycle::setMapped(bool mapped) {
  mapped_ = mapped;
  publish();
}

void WindowLifecycle::setIconified(bool iconified) {
  iconified_ = iconified;
  publish();
}

void WindowLifecycle::setFocused(bool focused) {
  focused_ = focused;
  publish();
}

void WindowLifecycle::shutDown() {
  shuttingDown_ = true;
  publish();
}

void WindowLifecycle::publish() {
  // GTK keeps an iconified window mapped; for the user it is not shown.
  auto state = lifecycleStateFor(mapped_ && !iconified_, focused_, shuttingDown_);
  // Several signals can lead to the same state; repeats are neither logged nor set again.
  if (lifecycle_->state() == state) return;
  logFields("lifecycle", {{"state", toString(state)}});
  lifecycle_->set(state);
}

}  // namespace vessa::ui
