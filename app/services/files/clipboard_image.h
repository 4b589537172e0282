#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/async/task.h"

namespace vessa::engine {
class BinaryMessenger;
}

namespace vessa {

// Puts PNG bytes on the clipboard through the platform's image clipboard
// channel (the Linux runner answers it with the display's clipboard).
// Without a handler for it it fails with PlatformError "Image clipboard is
// not available"; other failures of the call reach the caller as they are.
Task<void> writeClipboardImageToPlatform(engine::BinaryMessenger& messenger, std::vector<std::uint8_t> bytes);

struct ClipboardImage {
  std::vector<std::uint8_t> bytes;
  // "png" when the platform names none.
  std::string extension;
};

// The clipboard's image through the same channel, as PNG; none when the
// answer holds no bytes or nothing handles the channel (a paste then falls
// back to text). Other failures reach the caller.
Task<std::optional<ClipboardImage>> readClipboardImageFromPlatform(engine::BinaryMessenger& messenger);

}  // namespace vessa
