#include "window_lifecycle.h"

#include "core/app_lifecycle.h"
#include "core/log.h"

namespace vessa::runner {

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
  auto& lifecycle = AppLifecycle::instance();
  if (lifecycle.state() == state) return;
  logFields("lifecycle", {{"state", toString(state)}});
  lifecycle.set(state);
}

}  // namespace vessa::runner
