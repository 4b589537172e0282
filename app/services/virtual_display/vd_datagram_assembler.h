#pragma once

// Rebuilds the video frames of one datagram reception from their shards, in
// increasing frame id order, with bounded memory and rebuild work, and
// counts what was lost on the way for the viewer's bitrate feedback.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/async/future.h"
#include "core/async/task.h"
#include "core/memory/weak_ref.h"

namespace vessa {

struct VdDatagramFrame {
  std::vector<std::uint8_t> bytes;
  std::int64_t ptsUs = 0;
  bool keyframe = false;

  friend bool operator==(const VdDatagramFrame&, const VdDatagramFrame&) = default;
};

// Rebuilds a frame of `frameLength` bytes from the shards given, each with
// its index in the same order; the transport library's decoder unless a test
// gives another. The task it returns must not refer to the function object.
using VdShardRebuild = std::function<Task<std::vector<std::uint8_t>>(
    int fecPercent, std::vector<int> shardIndices, int frameLength, std::vector<std::vector<std::uint8_t>> shards)>;

// The transport library's decoder, once its runtime is started.
Task<std::vector<std::uint8_t>> vdTransportShardRebuild(int fecPercent, std::vector<int> shardIndices, int frameLength,
                                                        std::vector<std::vector<std::uint8_t>> shards);

class VdDatagramAssembler {
 public:
  static constexpr std::int64_t kFrameAgeLimitUs = 500'000;
  static constexpr std::size_t kMaxFramesUnderAssembly = 4;
  static constexpr int kMaxRebuildsInFlight = 4;
  static constexpr std::size_t kMaxBufferedBytes = 25'165'824;

  VdDatagramAssembler(std::int64_t generation, std::int64_t sessionId, VdShardRebuild rebuild = vdTransportShardRebuild);
  ~VdDatagramAssembler();
  VdDatagramAssembler(const VdDatagramAssembler&) = delete;
  VdDatagramAssembler& operator=(const VdDatagramAssembler&) = delete;

  // The frame this datagram completed, else none; `nowUs` is a monotonic
  // clock. Never fails for what the datagram holds: anything malformed,
  // foreign, late, inconsistent or repeated is ignored. Main loop only, as
  // is everything here.
  Future<std::optional<VdDatagramFrame>> add(std::span<const std::uint8_t> datagram, std::int64_t nowUs);
  // Drops every frame whose first datagram is the age limit old or older.
  void expire(std::int64_t nowUs);
  // Starts over for a new generation; the counters keep running.
  void switchGeneration(std::int64_t generation);

  std::int64_t generation() const { return generation_; }
  std::int64_t sessionId() const { return sessionId_; }
  std::optional<std::uint32_t> lastRetiredFrameId() const { return lastRetiredFrameId_; }
  std::size_t bufferedBytes() const { return bufferedBytes_; }
  int decodesInFlight() const { return decodesInFlight_; }
  std::size_t framesUnderAssembly() const { return frames_.size(); }
  // Totals since construction.
  std::uint64_t lostFrames() const { return lostFrames_; }
  std::uint64_t missingShards() const { return missingShards_; }
  std::uint64_t receivedShards() const { return receivedShards_; }
  std::uint64_t expectedShards() const { return expectedShards_; }

 private:
  struct PendingFrame;
  struct Header;

  PendingFrame* find(std::uint32_t frameId) const;
  // Retires every frame up to `frameId`, in insertion order, counting it.
  void retire(std::uint32_t frameId, bool completed);
  void drop(std::uint32_t frameId);
  std::optional<VdDatagramFrame> completeFromDataShards(PendingFrame& frame);
  static Task<std::optional<VdDatagramFrame>> finishRebuild(WeakRef<VdDatagramAssembler> self, std::uint32_t frameId,
                                                            std::int64_t generation,
                                                            Task<std::vector<std::uint8_t>> rebuilding);

  std::int64_t generation_;
  std::int64_t sessionId_;
  VdShardRebuild rebuild_;
  // In insertion order; at most kMaxFramesUnderAssembly.
  std::vector<std::unique_ptr<PendingFrame>> frames_;
  std::optional<std::uint32_t> lastRetiredFrameId_;
  std::size_t bufferedBytes_ = 0;
  int decodesInFlight_ = 0;
  std::uint64_t lostFrames_ = 0;
  std::uint64_t missingShards_ = 0;
  std::uint64_t receivedShards_ = 0;
  std::uint64_t expectedShards_ = 0;
  // Most datagrams complete nothing: they share one settled answer rather
  // than each allocating its own.
  Future<std::optional<VdDatagramFrame>> nothing_ = Future<std::optional<VdDatagramFrame>>::fromValue(std::nullopt);
  WeakRefFactory<VdDatagramAssembler> weakRefs_{this};
};

}  // namespace vessa
