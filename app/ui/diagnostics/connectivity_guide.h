#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include "core/async/task.h"
#include "ui/kit/frame_context.h"

namespace vessa::ui {

// How this device reaches its computers: directly, or through the relay.
// The details under the toggle start hidden each time it is made.
class HowItWorksBody : public Gtk::Box {
 public:
  explicit HowItWorksBody(FrameContext& context);
  bool detailsShown() const { return detailsShown_; }

 private:
  void showDetails(bool shown);

  Gtk::Button toggle_;
  Gtk::Label toggleIcon_;
  Gtk::Label toggleLabel_;
  Gtk::Box details_{Gtk::ORIENTATION_VERTICAL, 6};
  bool detailsShown_ = false;
};

// The dialog of the how-it-works body with one "Got it". Completes once it
// has closed.
Task<void> showHowItWorksDialog(FrameContext& context);

}  // namespace vessa::ui
