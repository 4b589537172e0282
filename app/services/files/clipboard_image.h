#pragma once

#include <cstdint>
#include <vector>

#include "core/task.h"

namespace vessa::engine {
class BinaryMessenger;
}

namespace vessa {

// Puts PNG bytes on the clipboard through the platform's image clipboard
// channel. Without a native handler for it (this platform has none) it fails
// with PlatformError "Image clipboard is not available"; other failures of
// the call reach the caller as they are.
Task<void> writeClipboardImageToPlatform(engine::BinaryMessenger& messenger, std::vector<std::uint8_t> bytes);

}  // namespace vessa
