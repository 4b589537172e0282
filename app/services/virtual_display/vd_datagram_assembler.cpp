/*
 * Puts video frames back together from fixed-size datagrams. add() expires old frames, checks the
 * header, finds or opens the pending frame, makes room and stores the shard. Once as many shards
 * are in as the frame has data shards, it returns the frame from its own buffer if all are data;
 * otherwise it hands copies to the rebuild function and finishRebuild() delivers the result later.
 * Frames leave through retire(), which keeps the counters and the last retired id, except in
 * switchGeneration(), which clears them uncounted. Running rebuilds reach the assembler through a
 * weak reference.
 */
#include "services/virtual_display/vd_datagram_assembler.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

#include "core/base/log.h"
#include "services/connection/iroh_transport.h"
#include "services/connection/video_fec.h"
#include "services/virtual_display/vd_datagram_codec.h"

namespace vessa {
namespace {

// Parity shards are kept in blocks of this many, in arrival order: one
// allocation per block rather than per shard. Data shards go straight to
// their place in the frame, so a frame whose data all arrived is handed
// out without another copy.
constexpr std::size_t kShardsPerBlock = 16;
// Both markers are negative so they cannot collide with a parity position, which counts up from 0.
constexpr std::int32_t kAbsent = -1;
constexpr std::int32_t kInFrame = -2;

// Each step moves the earlier bytes up by eight bits, so 01 02 gives 1 * 256 + 2 = 258. At most 8
// bytes fit the result.
std::uint64_t readBigEndian(const std::uint8_t* at, int bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value = (value << 8) | at[i];
  return value;
}

}  // namespace

Task<std::vector<std::uint8_t>> vdTransportShardRebuild(int fecPercent, std::vector<int> shardIndices, int frameLength,
                                                        std::vector<std::vector<std::uint8_t>> shards) {
  co_await ensureIrohRuntime();
  co_return co_await videoFecDecode(fecPercent, std::move(shardIndices), frameLength, std::move(shards));
}

struct VdDatagramAssembler::Header {
  bool keyframe = false;
  std::uint32_t frameId = 0;
  std::uint64_t ptsUs = 0;
  std::uint32_t length = 0;
  std::uint16_t index = 0;
  std::uint16_t dataShards = 0;
  std::uint16_t totalShards = 0;
  int fecPercent = 0;
};

// One frame still being collected. Later datagrams of the same id must match the header fields
// kept from the first one. arrived.size() equals dataShardsHeld plus parityShardsHeld.
struct VdDatagramAssembler::PendingFrame {
  std::uint32_t id = 0;
  std::uint32_t length = 0;
  std::size_t dataShards = 0;
  std::size_t totalShards = 0;
  std::uint64_t ptsUs = 0;
  int fecPercent = 0;
  std::int64_t firstArrivalUs = 0;
  bool keyframe = false;
  // Set once a rebuild has its copies of the shards. add() then takes no more for this frame, yet
  // it still counts against the frame and byte limits and can still expire.
  bool decoding = false;
  // Where each shard index is held: kInFrame for a data shard, the parity
  // block position otherwise, kAbsent until it arrives.
  std::vector<std::int32_t> slotOf;
  // Shard indices in arrival order.
  std::vector<std::uint16_t> arrived;
  // The frame's data shards at their offsets, sized on the first one.
  std::vector<std::uint8_t> data;
  std::vector<std::unique_ptr<std::uint8_t[]>> blocks;
  std::size_t parityShardsHeld = 0;
  std::size_t dataShardsHeld = 0;

  // Position 18, for example, is block 1, slot 2, so byte 2 * 1110 = 2220 of that block.
  std::uint8_t* paritySlot(std::size_t position) const {
    return blocks[position / kShardsPerBlock].get() + (position % kShardsPerBlock) * kVdShardBytes;
  }
  // The caller must have checked that the index is below totalShards and its slot absent; a repeat
  // would count twice towards the shards needed.
  void store(std::uint16_t index, const std::uint8_t* bytes) {
    if (index < dataShards) {
      // Sized in whole shards because the last one arrives padded: a 2000-byte frame takes 2 *
      // 1110 = 2220 bytes until completion trims it.
      if (data.empty()) data.resize(dataShards * kVdShardBytes);
      std::memcpy(data.data() + index * kVdShardBytes, bytes, kVdShardBytes);
      slotOf[index] = kInFrame;
      ++dataShardsHeld;
    } else {
      const std::size_t position = parityShardsHeld++;
      if (position % kShardsPerBlock == 0) {
        blocks.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(kShardsPerBlock * kVdShardBytes));
      }
      std::memcpy(paritySlot(position), bytes, kVdShardBytes);
      slotOf[index] = static_cast<std::int32_t>(position);
    }
    arrived.push_back(index);
  }
  const std::uint8_t* shard(std::size_t index) const {
    if (slotOf[index] == kAbsent) return nullptr;
    if (slotOf[index] == kInFrame) return data.data() + index * kVdShardBytes;
    return paritySlot(static_cast<std::size_t>(slotOf[index]));
  }
};

VdDatagramAssembler::VdDatagramAssembler(std::int64_t generation, std::int64_t sessionId, VdShardRebuild rebuild)
    : generation_(generation), sessionId_(sessionId), rebuild_(std::move(rebuild)) {}

VdDatagramAssembler::~VdDatagramAssembler() = default;

// The pointer is good only until the frame is retired, so look it up again after anything that may
// retire frames.
VdDatagramAssembler::PendingFrame* VdDatagramAssembler::find(std::uint32_t frameId) const {
  for (const auto& frame : frames_) {
    if (frame->id == frameId) return frame.get();
  }
  return nullptr;
}

Future<std::optional<VdDatagramFrame>> VdDatagramAssembler::add(std::span<const std::uint8_t> datagram,
                                                                std::int64_t nowUs) {
  using Result = Future<std::optional<VdDatagramFrame>>;
  expire(nowUs);

  if (datagram.size() != kVdDatagramBytes) return nothing_;
  const std::uint8_t* bytes = datagram.data();
  // These must be the leading bytes VdDatagramCodec::fragment writes; the fourth is the keyframe
  // flag, 0 or 1.
  if (bytes[0] != 0x56 || bytes[1] != 0x44 || bytes[2] != 1 || bytes[3] > 1) return nothing_;
  if (static_cast<std::int64_t>(readBigEndian(bytes + 4, 4)) != sessionId_ ||
      static_cast<std::int64_t>(readBigEndian(bytes + 8, 4)) != generation_) {
    return nothing_;
  }
  // The sender leaves bytes 35 to 39 zero, so anything else there is not this format.
  if (std::any_of(bytes + 35, bytes + kVdDatagramHeaderBytes, [](std::uint8_t b) { return b != 0; })) {
    return nothing_;
  }
  Header header;
  header.keyframe = bytes[3] == 1;
  header.frameId = static_cast<std::uint32_t>(readBigEndian(bytes + 12, 4));
  header.ptsUs = readBigEndian(bytes + 16, 8);
  header.length = static_cast<std::uint32_t>(readBigEndian(bytes + 24, 4));
  header.index = static_cast<std::uint16_t>(readBigEndian(bytes + 28, 2));
  header.dataShards = static_cast<std::uint16_t>(readBigEndian(bytes + 30, 2));
  header.totalShards = static_cast<std::uint16_t>(readBigEndian(bytes + 32, 2));
  header.fecPercent = bytes[34];

  // Ids up to the last retired one are settled. Refusing them keeps delivery in increasing order
  // and stops a late shard from reopening a finished frame.
  if (lastRetiredFrameId_ && header.frameId <= *lastRetiredFrameId_) return nothing_;
  const int p = header.fecPercent;
  // The percent is tested before totalShards() is called, since 100 would make that divide by
  // zero. Recomputing both counts from the length bounds what slotOf can grow to, and the index
  // test keeps every later slotOf access in range.
  if (header.length < 1 || header.length > kVdDatagramMaxFrameBytes || (p != 10 && p != 20 && p != 30) ||
      header.dataShards != VdDatagramCodec::dataShards(header.length) ||
      header.totalShards != VdDatagramCodec::totalShards(header.length, p) || header.index >= header.totalShards) {
    return nothing_;
  }

  PendingFrame* frame = find(header.frameId);
  if (frame == nullptr) {
    if (frames_.size() >= kMaxFramesUnderAssembly) {
      // The front is the frame opened first, not the lowest id. With 7, 5, 8, 9 held, dropping 7
      // retires 5 as well, and a new frame 6 is then too late to open.
      drop(frames_.front()->id);
      if (lastRetiredFrameId_ && *lastRetiredFrameId_ >= header.frameId) return nothing_;
    }
    auto started = std::make_unique<PendingFrame>();
    started->id = header.frameId;
    started->length = header.length;
    started->dataShards = header.dataShards;
    started->totalShards = header.totalShards;
    started->ptsUs = header.ptsUs;
    started->fecPercent = p;
    started->firstArrivalUs = nowUs;
    started->keyframe = header.keyframe;
    started->slotOf.assign(header.totalShards, kAbsent);
    frame = frames_.emplace_back(std::move(started)).get();
  }

  // A shard that disagrees with the frame's first datagram would corrupt the result, and one
  // already held must not be stored again.
  if (header.length != frame->length || header.ptsUs != frame->ptsUs || header.keyframe != frame->keyframe ||
      p != frame->fecPercent || frame->decoding || frame->slotOf[header.index] != kAbsent) {
    return nothing_;
  }

  while (bufferedBytes_ + kVdShardBytes > kMaxBufferedBytes && !frames_.empty()) retire(frames_.front()->id, false);
  // Making room may have retired this very frame and left the old pointer dangling, so it is
  // looked up afresh.
  frame = find(header.frameId);
  if (frame == nullptr) return nothing_;

  frame->store(header.index, bytes + kVdDatagramHeaderBytes);
  bufferedBytes_ += kVdShardBytes;
  ++receivedShards_;

  // Repeats were refused above, so this counts distinct shards; any dataShards of them are enough
  // to rebuild.
  if (frame->arrived.size() < frame->dataShards) return nothing_;
  if (decodesInFlight_ >= kMaxRebuildsInFlight) {
    drop(frame->id);
    return nothing_;
  }
  if (frame->dataShardsHeld == frame->dataShards) return Result::fromValue(completeFromDataShards(*frame));

  frame->decoding = true;
  // Counts rebuilds still running, even those whose frame has since been retired; only
  // finishRebuild() lowers it.
  ++decodesInFlight_;
  std::vector<int> indices;
  std::vector<std::vector<std::uint8_t>> shards;
  indices.reserve(frame->arrived.size());
  shards.reserve(frame->arrived.size());
  // The shards are copied because the frame may be retired, and its buffers freed, while the
  // rebuild runs. Indices and shards must stay in the same order.
  for (std::uint16_t index : frame->arrived) {
    indices.push_back(index);
    const std::uint8_t* shard = frame->shard(index);
    shards.emplace_back(shard, shard + kVdShardBytes);
  }
  Task<std::vector<std::uint8_t>> rebuilding =
      rebuild_(frame->fecPercent, std::move(indices), static_cast<int>(frame->length), std::move(shards));
  return finishRebuild(weakRefs_.weakRef(), frame->id, generation_, std::move(rebuilding)).start();
}

std::optional<VdDatagramFrame> VdDatagramAssembler::completeFromDataShards(PendingFrame& frame) {
  VdDatagramFrame complete;
  // The last shard's padding is cut off; the bytes are already in place.
  frame.data.resize(frame.length);
  complete.bytes = std::move(frame.data);
  complete.ptsUs = static_cast<std::int64_t>(frame.ptsUs);
  complete.keyframe = frame.keyframe;
  // This destroys the frame behind the reference, so everything needed from it is taken first.
  retire(frame.id, true);
  return complete;
}

// Static, and given a weak reference, because the assembler may be destroyed while the rebuild
// runs. The generation is passed along since ids may start again after a switch, and the same id
// could then name another frame.
Task<std::optional<VdDatagramFrame>> VdDatagramAssembler::finishRebuild(WeakRef<VdDatagramAssembler> self,
                                                                        std::uint32_t frameId, std::int64_t generation,
                                                                        Task<std::vector<std::uint8_t>> rebuilding) {
  std::vector<std::uint8_t> bytes;
  std::exception_ptr failure;
  try {
    bytes = co_await std::move(rebuilding);
  } catch (...) {
    // Kept for later so that a failed rebuild also gives back its place in the in-flight count.
    failure = std::current_exception();
  }
  VdDatagramAssembler* assembler = self.get();
  if (assembler == nullptr) co_return std::nullopt;
  --assembler->decodesInFlight_;
  // A switch, an expiry or a newer completion while the rebuild ran has
  // already settled this frame's fate.
  PendingFrame* frame = assembler->generation_ == generation ? assembler->find(frameId) : nullptr;
  if (failure) {
    // The frame counts as lost; the log line says why.
    logFailure("vd datagrams", "frame rebuild", failure);
    if (frame != nullptr) assembler->drop(frameId);
    co_return std::nullopt;
  }
  const auto& retired = assembler->lastRetiredFrameId_;
  if (frame == nullptr || (retired && *retired >= frameId)) co_return std::nullopt;
  // A result of the wrong length is treated as a lost frame, not delivered.
  if (bytes.size() != frame->length) {
    assembler->drop(frameId);
    co_return std::nullopt;
  }
  VdDatagramFrame complete{std::move(bytes), static_cast<std::int64_t>(frame->ptsUs), frame->keyframe};
  assembler->retire(frameId, true);
  co_return complete;
}

// The frame id must be above the last retired one, which holds for every pending frame; otherwise
// the unsigned subtraction below would wrap.
void VdDatagramAssembler::retire(std::uint32_t frameId, bool completed) {
  std::uint64_t retiring = 0;
  for (const auto& frame : frames_) retiring += frame->id <= frameId ? 1 : 0;
  // Ids that were never seen count as lost too: from last retired 10, completing 13 adds 3 and
  // then takes 1 back, leaving 11 and 12. Before the first retirement there is no starting id, so
  // only the frames held are counted.
  lostFrames_ += lastRetiredFrameId_ ? frameId - *lastRetiredFrameId_ : retiring;
  if (completed) --lostFrames_;
  for (const auto& frame : frames_) {
    if (frame->id > frameId) continue;
    bufferedBytes_ -= kVdShardBytes * frame->arrived.size();
    expectedShards_ += frame->totalShards;
    // A completed frame stopped taking shards once it had enough, so only its missing data shards
    // count. With 10 data shards and 8 of them held, that is 2; parity that had not come is not a
    // loss.
    missingShards_ += completed && frame->id == frameId ? frame->dataShards - frame->dataShardsHeld
                                                        : frame->totalShards - frame->arrived.size();
  }
  std::erase_if(frames_, [frameId](const auto& frame) { return frame->id <= frameId; });
  lastRetiredFrameId_ = frameId;
}

void VdDatagramAssembler::drop(std::uint32_t frameId) {
  if (find(frameId) != nullptr) retire(frameId, false);
}

void VdDatagramAssembler::expire(std::int64_t nowUs) {
  // Dropping one frame also retires every lower id, so the scan starts over.
  for (bool dropped = true; dropped;) {
    dropped = false;
    for (const auto& frame : frames_) {
      // Age runs from the first datagram, so later shards do not extend a frame's life.
      if (nowUs - frame->firstArrivalUs >= kFrameAgeLimitUs) {
        drop(frame->id);
        dropped = true;
        break;
      }
    }
  }
}

// Clearing the last retired id lets the new generation start from a low id. decodesInFlight_ is
// left alone because earlier rebuilds are still running and each lowers it when it ends.
void VdDatagramAssembler::switchGeneration(std::int64_t generation) {
  generation_ = generation;
  frames_.clear();
  bufferedBytes_ = 0;
  lastRetiredFrameId_.reset();
}

}  // namespace vessa
