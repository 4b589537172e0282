#pragma once

// The packet the native decoder's feed takes: [flags, bit 0 key frame]
// [pts in µs, 64-bit little-endian][one access unit]. Pure, so the fuzz
// target reaches it without the engine.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vessa {

inline constexpr std::size_t kVdDecoderFeedHeaderBytes = 9;
// The largest access unit the viewer assembles, and so the largest feed.
inline constexpr std::size_t kVdMaxDecoderUnitBytes = 8'388'608;
inline constexpr std::size_t kVdMaxDecoderFeedBytes = kVdMaxDecoderUnitBytes + kVdDecoderFeedHeaderBytes;

struct VdDecoderFeed {
  bool keyframe = false;
  std::int64_t ptsUs = 0;
  std::span<const std::uint8_t> accessUnit;
};

// None for an empty unit or one above the largest.
std::optional<std::vector<std::uint8_t>> packVdDecoderFeed(bool keyframe, std::int64_t ptsUs,
                                                           std::span<const std::uint8_t> accessUnit);
// What the decoder reads of a packet; none when it carries no unit or is
// larger than any feed.
std::optional<VdDecoderFeed> readVdDecoderFeed(std::span<const std::uint8_t> packet);

}  // namespace vessa
