#pragma once

// Pictures shrunk before they go to a host, so that neither the transfer nor
// the agent reading them pays for more pixels than it can use.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/async/task.h"

namespace vessa {

inline constexpr int kUploadImageLongestSide = 1568;
// Larger inputs are decoded on a worker.
inline constexpr std::size_t kUploadDownscaleOnWorkerBytes = 131072;
// A declared canvas past this is not decoded: a small file can claim a
// huge one.
inline constexpr std::int64_t kUploadDownscaleMaxPixels = 100'000'000;

// JPEG and PNG (by extension, any case) larger than 1568 pixels on a side,
// turned upright and scaled so that the longer side is 1568, re-encoded in
// their own format without metadata. Everything else, and anything that does
// not decode or lies past the pixel cap, comes back unchanged. Blocking.
std::vector<std::uint8_t> downscaleImageBytes(std::vector<std::uint8_t> bytes, std::string_view extension);

// downscaleImageBytes, on a worker for inputs over 128 KiB.
Task<std::vector<std::uint8_t>> downscaleImageForUpload(std::vector<std::uint8_t> bytes, std::string extension);

}  // namespace vessa
