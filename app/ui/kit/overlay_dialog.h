#pragma once

#include <memory>

#include "state/kit/overlay_context.h"

namespace Gtk {
class Window;
}

namespace vessa::ui {

// Shows overlays as modal dialogs over the main window. Mounted while the
// view that owns it exists; a dialog still open when the view goes closes
// without an answer.
class DialogOverlayContext final : public OverlayContext {
 public:
  explicit DialogOverlayContext(Gtk::Window& parent);
  ~DialogOverlayContext() override;

  // The owning view is going: open dialogs close without an answer, and no
  // more are shown even while a caller still holds this context.
  void unmount();

  bool mounted() const override;
  Task<OverlayResult> showOverlay(OverlayRequest request) override;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace vessa::ui
