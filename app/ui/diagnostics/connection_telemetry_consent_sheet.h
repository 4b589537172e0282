#pragma once

#include <string>

#include "core/async/task.h"
#include "ui/kit/frame_context.h"

namespace vessa::ui {

// The connection telemetry consent sheet: what would be shared, a switch to
// share it (on at first) and "Proceed", which answers "allow" with the
// switch on and "decline" with it off. Closed any other way it answers
// "dismissed".
Task<std::string> showConnectionTelemetryConsentSheet(FrameContext& context);

}  // namespace vessa::ui
