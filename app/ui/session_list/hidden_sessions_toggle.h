#pragma once

#include <memory>

#include "core/providers/provider_container.h"
#include "core/async/task.h"
#include "ui/kit/frame_context.h"
#include "ui/session_list/session_rows.h"

namespace vessa::ui {

// The new-session card's eye: shows hidden sessions after the user proved it
// is them, and hides them again at once. Drawn only while there are hidden
// sessions or they are shown.
class HiddenSessionsToggle : public SessionFilterToggle {
 public:
  explicit HiddenSessionsToggle(FrameContext& context);
  ~HiddenSessionsToggle() override;

 private:
  void refresh();

  FrameContext& context_;
  ProviderSubscription count_;
  ProviderSubscription reveal_;
};

// Turns the reveal off, or asks for the proof first and turns it on when it
// came.
Task<void> toggleHiddenSessionsReveal(FrameContext& context);

}  // namespace vessa::ui
