#pragma once

#include <gtkmm/widget.h>

namespace vessa::ui {

// Sits under the connection telemetry consent prompt, where a phone would ask
// leave to show notifications. Desktop notifications need no leave on Linux,
// so it takes no room and never asks.
class NotificationPermissionPrompt : public Gtk::Widget {
 public:
  NotificationPermissionPrompt();

  bool asked() const { return asked_; }

 private:
  bool asked_ = false;
};

}  // namespace vessa::ui
