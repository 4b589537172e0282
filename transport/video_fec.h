#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

// The erasure code of display frames: a frame is cut into k fixed-size data
// shards and parity shards are added, so that any k of them rebuild it. A
// systematic Cauchy Reed-Solomon code over GF(2^16): a large frame at 30 %
// parity needs more than the 255 shards GF(2^8) can number.
namespace vessa::transport {

inline constexpr std::size_t kVideoFecShardBytes = 1110;

// Arguments that make no valid encode or decode; what() says why in plain
// English, fit to be handed back as an error reply.
class VideoFecError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct VideoFecShape {
  std::size_t dataShards = 0;
  std::size_t totalShards = 0;

  bool operator==(const VideoFecShape&) const = default;
};

// The shard counts of a frame of `frameLength` bytes at `parityPercent`
// (10, 20 or 30). Throws VideoFecError for an empty frame, another percent
// or a frame too large for the field to number its shards.
VideoFecShape videoFecShape(std::size_t frameLength, int parityPercent);

// Every shard of the frame, data shards first, each kVideoFecShardBytes long;
// the last data shard is zero-padded.
std::vector<std::vector<std::uint8_t>> videoFecEncode(std::span<const std::uint8_t> frame, int parityPercent);

// The frame's `frameLength` bytes from any data-shard count of distinct shards,
// each with its index (data shards first, as videoFecEncode numbers them).
// Throws VideoFecError when the shards cannot rebuild the frame.
std::vector<std::uint8_t> videoFecDecode(std::span<const std::span<const std::uint8_t>> shards,
                                         std::span<const std::uint32_t> indices, std::size_t frameLength,
                                         int parityPercent);

}  // namespace vessa::transport
