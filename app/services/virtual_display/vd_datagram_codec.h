#pragma once

// A video frame as fixed-size datagrams with forward error correction, so a
// viewer on a lossy direct path rebuilds it from any k of its n shards.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/async/task.h"
#include "services/connection/iroh_transport.h"

namespace vessa {

inline constexpr std::size_t kVdDatagramBytes = 1150;
inline constexpr std::size_t kVdDatagramHeaderBytes = 40;
inline constexpr std::size_t kVdShardBytes = 1110;
inline constexpr std::size_t kVdDatagramMaxFrameBytes = 8'388'608;

struct VdFragmentOptions {
  int fecPercent = 20;
  std::int64_t frameId = 0;
  std::int64_t generation = 0;
  bool keyframe = false;
  std::int64_t ptsUs = 0;
  std::int64_t sessionId = 0;
};

// Computes the n shards of a frame at a percent, data shards first; the
// transport library's encoder unless a test gives another. The task it
// returns must not refer to the function object.
using VdShardEncoder =
    std::function<Task<std::vector<std::vector<std::uint8_t>>>(std::vector<std::uint8_t> frame, int fecPercent)>;

// The transport library's encoder, once its runtime is started.
Task<std::vector<std::vector<std::uint8_t>>> vdTransportShardEncoder(std::vector<std::uint8_t> frame, int fecPercent);

class VdDatagramCodec {
 public:
  // The n datagrams of `frame`, in shard order. An empty or oversized frame,
  // another percent, an id out of 32 bits or a negative time fails with
  // ArgumentError "Invalid video datagram frame"; shards of another count or
  // size from the encoder with StateError "Invalid FEC encoder output".
  static Task<std::vector<IrohBytes>> fragment(std::vector<std::uint8_t> frame, VdFragmentOptions options);
  static Task<std::vector<IrohBytes>> fragment(std::vector<std::uint8_t> frame, VdFragmentOptions options,
                                               VdShardEncoder encode);

  // k and n of a frame of `length` bytes at `fecPercent`.
  static std::size_t dataShards(std::size_t length);
  static std::size_t totalShards(std::size_t length, int fecPercent);
};

}  // namespace vessa
