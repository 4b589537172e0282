#pragma once

#include <gtkmm/box.h>

#include <memory>

#include "core/memory/weak_ref.h"
#include "ui/kit/frame_context.h"

namespace vessa {
class ConnectionTelemetryPromptController;
}

namespace vessa::ui {

// Wraps one child (managed), which it hides while the connection telemetry
// consent sheet is due, claimed or open, so no other prompt competes with
// it. Shows the sheet once the window has drawn its first frame, the
// application is in the foreground and nothing is pushed over the frame.
class ConnectionTelemetryConsentPrompt : public Gtk::Box {
 public:
  ConnectionTelemetryConsentPrompt(FrameContext& context, Gtk::Widget& child);
  ~ConnectionTelemetryConsentPrompt() override;

  bool showsChild() const;
  ConnectionTelemetryPromptController& controller() { return *controller_; }

 private:
  void followChild();

  FrameContext& context_;
  Gtk::Widget& child_;
  std::unique_ptr<ConnectionTelemetryPromptController> controller_;
  sigc::connection firstFrame_;
  WeakRefFactory<ConnectionTelemetryConsentPrompt> weak_{this};
};

}  // namespace vessa::ui
