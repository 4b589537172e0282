#pragma once

#include <functional>
#include <string>

#include "core/async/future.h"
#include "core/async/task.h"

namespace vessa::ui {

class UnifiedOverlay;
struct FrameContext;

// Asks for a session's new name over the overlay, runs `save` with the
// checked name and closes when it succeeded; a failure stays in the dialog
// with the host's reason. Completes when the dialog closed.
Future<void> showSessionRenameDialog(FrameContext& context, std::string initialName,
                                     std::function<Task<void>(std::string)> save);

}  // namespace vessa::ui
