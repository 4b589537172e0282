#pragma once

#include "ui/kit/frame_context.h"

namespace vessa::ui {

// Asks which panel goes under the terminal and selects the one chosen;
// closing the dialog otherwise changes nothing. The terminal control
// cluster opens it.
void showAssistMenu(FrameContext& context);

}  // namespace vessa::ui
