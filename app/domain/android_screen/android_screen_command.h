#pragma once

#include "core/text/json.h"

namespace vessa {

// Whether a decoded data-channel message is a control command the shared
// device may perform: taps and drags, scrolling, text, keys and the back,
// home and recents actions, each with its values in range. Anything else,
// whatever its shape, is not one.
bool isAndroidScreenCommand(const Json& message);

}  // namespace vessa
