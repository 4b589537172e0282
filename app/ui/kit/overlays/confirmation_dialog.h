#pragma once

#include <string>

#include "ui/kit/frame_context.h"
#include "ui/kit/overlays/unified_overlay.h"

namespace vessa::ui {

// A dialog that asks before an action: Cancel and the confirm button,
// aligned to the end; it closes with `overlayConfirmed` when confirmed.
OverlayOptions confirmationDialog(FrameContext& context, std::string title, std::string description,
                                  std::string confirmLabel, bool destructive);

}  // namespace vessa::ui
