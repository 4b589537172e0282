/*
 * Splits a frame into datagrams that each carry a 40-byte header and one 1110-byte shard.
 * fragment() checks its input, awaits the encoder, checks the shards and copies each behind a
 * shared header. dataShards() and totalShards() fix the shard counts, and the assembler uses them
 * to check incoming headers, so sender and receiver must agree on both formulas and on the header
 * layout.
 */
#include "services/virtual_display/vd_datagram_codec.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/base/errors.h"
#include "services/connection/video_fec.h"

namespace vessa {
namespace {

constexpr std::int64_t kMaxUint32 = 0xFFFF'FFFFLL;

bool fitsUint32(std::int64_t value) { return value >= 0 && value <= kMaxUint32; }

// Fills from the last byte backwards and drops higher bits that do not fit, so callers must check
// the range first.
void putBigEndian(std::uint8_t* at, std::uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) {
    at[i] = static_cast<std::uint8_t>(value & 0xFF);
    value >>= 8;
  }
}

}  // namespace

Task<std::vector<std::vector<std::uint8_t>>> vdTransportShardEncoder(std::vector<std::uint8_t> frame,
                                                                     int fecPercent) {
  co_await ensureIrohRuntime();
  co_return co_await videoFecEncode(std::move(frame), fecPercent);
}

// Rounds up: 1110 bytes give 1 shard and 1111 give 2.
std::size_t VdDatagramCodec::dataShards(std::size_t length) { return (length + kVdShardBytes - 1) / kVdShardBytes; }

// The percent is parity's share of all shards, rounded up. For k = 10 at 20 percent, parity is
// (200 + 79) / 80 = 3, so n is 13. The percent must be below 100.
std::size_t VdDatagramCodec::totalShards(std::size_t length, int fecPercent) {
  const std::size_t k = dataShards(length);
  const auto percent = static_cast<std::size_t>(fecPercent);
  return k + (k * percent + (100 - percent) - 1) / (100 - percent);
}

Task<std::vector<IrohBytes>> VdDatagramCodec::fragment(std::vector<std::uint8_t> frame, VdFragmentOptions options) {
  return fragment(std::move(frame), options, vdTransportShardEncoder);
}

Task<std::vector<IrohBytes>> VdDatagramCodec::fragment(std::vector<std::uint8_t> frame, VdFragmentOptions options,
                                                       VdShardEncoder encode) {
  const int p = options.fecPercent;
  if (frame.empty() || frame.size() > kVdDatagramMaxFrameBytes || (p != 10 && p != 20 && p != 30) ||
      !fitsUint32(options.sessionId) || !fitsUint32(options.generation) || !fitsUint32(options.frameId) ||
      options.ptsUs < 0) {
    throw ArgumentError("Invalid video datagram frame");
  }
  // Read before the frame is moved into the encoder.
  const std::size_t length = frame.size();
  const std::size_t k = dataShards(length);
  const std::size_t n = totalShards(length, p);
  const std::vector<std::vector<std::uint8_t>> shards = co_await encode(std::move(frame), p);
  // The copy loop below reads a full shard from each of n entries, so both count and sizes must
  // hold first.
  if (shards.size() != n ||
      !std::all_of(shards.begin(), shards.end(), [](const auto& shard) { return shard.size() == kVdShardBytes; })) {
    throw StateError("Invalid FEC encoder output");
  }

  // Every field but the shard index is the same in all n datagrams.
  std::uint8_t header[kVdDatagramHeaderBytes] = {};
  header[0] = 0x56;
  header[1] = 0x44;
  header[2] = 1;
  header[3] = options.keyframe ? 1 : 0;
  putBigEndian(header + 4, static_cast<std::uint64_t>(options.sessionId), 4);
  putBigEndian(header + 8, static_cast<std::uint64_t>(options.generation), 4);
  putBigEndian(header + 12, static_cast<std::uint64_t>(options.frameId), 4);
  putBigEndian(header + 16, static_cast<std::uint64_t>(options.ptsUs), 8);
  putBigEndian(header + 24, length, 4);
  // Two bytes are enough: the largest frame, at 30 percent, has 7558 data shards and 10798 in all.
  putBigEndian(header + 30, k, 2);
  putBigEndian(header + 32, n, 2);
  header[34] = static_cast<std::uint8_t>(p);

  std::vector<IrohBytes> datagrams;
  datagrams.reserve(n);
  for (std::size_t index = 0; index < n; ++index) {
    IrohBytes& datagram = datagrams.emplace_back(kVdDatagramBytes);
    std::memcpy(datagram.data(), header, kVdDatagramHeaderBytes);
    // Bytes 28 and 29 are the gap left in the shared header.
    putBigEndian(datagram.data() + 28, index, 2);
    std::memcpy(datagram.data() + kVdDatagramHeaderBytes, shards[index].data(), kVdShardBytes);
  }
  co_return datagrams;
}

}  // namespace vessa
