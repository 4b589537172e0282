#pragma once

#include "core/async/task.h"
#include "ui/kit/frame_context.h"

namespace vessa::ui {

// The sheet asking whether another device of the account may see this
// device's screen, for the controller's pending request; nothing without
// one. Dismissing it declines, as "Decline" does.
Task<void> promptAndroidScreenRequest(FrameContext& context);

}  // namespace vessa::ui
