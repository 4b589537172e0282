#pragma once

#include <gtkmm/drawingarea.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/async/future.h"
#include "domain/display_window/display_window_state.h"

namespace vessa {
class HostConnection;
}  // namespace vessa

namespace vessa::ui {

// What the floating window tells the screen, keyed by the host so that the
// screen keeps its session across mode changes.
struct VirtualDisplayScreenInputs {
  std::string hostId;
  std::shared_ptr<HostConnection> connection;
  bool startDeferred = false;
  bool fullScreen = false;
  bool theatre = false;
  DisplayTwoFingerMode twoFingerMode = DisplayTwoFingerMode::viewport;
  bool quickAccess = false;
  bool coverScreen = false;
  DisplayControlsAlignment controlsAlignment;
  // Asked before a deferred start the user triggers; none: no question.
  std::function<Future<bool>()> startConfirmation;
};

struct VirtualDisplayScreenCallbacks {
  std::function<void(double)> aspectReported;
  std::function<void()> toggleFullScreen;
  std::function<void()> toggleTheatre;
  std::function<void()> toggleTwoFingerMode;
  std::function<void()> toggleQuickAccess;
  std::function<void()> toggleCoverScreen;
  std::function<void()> coverScreenForcedOff;
  std::function<void(bool quickAccess, bool coverScreen)> remoteStatesSynced;
  std::function<void()> close;
  std::function<void()> openAppsSheet;
  std::function<void(double dx, double dy)> move;
  std::function<void()> moveEnded;
  std::function<void(bool)> keyboardVisibility;
  std::function<void(DisplayControlsAlignment)> controlsAlignmentChanged;
  std::function<void()> persist;
};

// The host's screen inside the floating window. The remote display session
// comes with the display screens; until then this is the screen's place:
// an empty video area that reports nothing and starts no session.
class VirtualDisplayScreen : public Gtk::DrawingArea {
 public:
  VirtualDisplayScreen();

  void setInputs(VirtualDisplayScreenInputs inputs, VirtualDisplayScreenCallbacks callbacks);
  const VirtualDisplayScreenInputs& inputs() const { return inputs_; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  VirtualDisplayScreenInputs inputs_;
  VirtualDisplayScreenCallbacks callbacks_;
};

}  // namespace vessa::ui
