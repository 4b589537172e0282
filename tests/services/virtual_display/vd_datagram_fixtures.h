#pragma once

// Display datagrams written by hand, field by field at their offsets, so the
// assembler's tests do not lean on the codec they check it against; and the
// erasure code of the real transport library, for the tests that rebuild.

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "core/async/task.h"
#include "services/connection/video_fec.h"
#include "services/virtual_display/vd_datagram_assembler.h"
#include "services/virtual_display/vd_datagram_codec.h"
#include "support/real_iroh_library.h"

namespace vessa::test {

using Bytes = std::vector<std::uint8_t>;

struct DatagramFields {
  std::uint8_t magic0 = 0x56;
  std::uint8_t magic1 = 0x44;
  std::uint8_t version = 1;
  std::uint8_t flags = 0;
  std::uint32_t sessionId = 77;
  std::uint32_t generation = 2;
  std::uint32_t frameId = 0;
  std::uint64_t ptsUs = 1000;
  std::uint32_t length = 2220;  // two data shards, three in all at 20 %
  std::uint16_t index = 0;
  std::uint16_t dataShards = 2;
  std::uint16_t totalShards = 3;
  std::uint8_t fecPercent = 20;
  std::uint8_t reserved[5] = {};
  std::uint8_t fill = 0;  // every shard byte
};

inline void writeBigEndian(Bytes& out, std::size_t offset, std::uint64_t value, int width) {
  for (int i = width - 1; i >= 0; --i, value >>= 8) out[offset + static_cast<std::size_t>(i)] = value & 0xFF;
}

inline Bytes datagramOf(const DatagramFields& f) {
  Bytes out(1150, f.fill);
  out[0] = f.magic0;
  out[1] = f.magic1;
  out[2] = f.version;
  out[3] = f.flags;
  writeBigEndian(out, 4, f.sessionId, 4);
  writeBigEndian(out, 8, f.generation, 4);
  writeBigEndian(out, 12, f.frameId, 4);
  writeBigEndian(out, 16, f.ptsUs, 8);
  writeBigEndian(out, 24, f.length, 4);
  writeBigEndian(out, 28, f.index, 2);
  writeBigEndian(out, 30, f.dataShards, 2);
  writeBigEndian(out, 32, f.totalShards, 2);
  out[34] = f.fecPercent;
  for (int i = 0; i < 5; ++i) out[35 + static_cast<std::size_t>(i)] = f.reserved[i];
  return out;
}

// Shard `index` of a frame of `frameId` in the defaults' shape.
inline Bytes shardOf(std::uint32_t frameId, std::uint16_t index, std::uint8_t fill = 0) {
  DatagramFields fields;
  fields.frameId = frameId;
  fields.index = index;
  fields.fill = fill;
  return datagramOf(fields);
}

inline Bytes randomBytes(std::size_t length, std::mt19937& random) {
  std::uniform_int_distribution<int> byte(0, 255);
  Bytes bytes(length);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(byte(random));
  return bytes;
}

// Data shards as the frame's bytes, zero-padded, and parity shards of 0xEE:
// what the codec and the assembler do with shards, without the real code.
inline Task<std::vector<Bytes>> plainShardEncoder(Bytes frame, int fecPercent) {
  const std::size_t k = VdDatagramCodec::dataShards(frame.size());
  const std::size_t n = VdDatagramCodec::totalShards(frame.size(), fecPercent);
  std::vector<Bytes> shards;
  for (std::size_t i = 0; i < n; ++i) {
    Bytes& shard = shards.emplace_back(kVdShardBytes, i < k ? 0 : 0xEE);
    for (std::size_t b = 0; i < k && b < kVdShardBytes && i * kVdShardBytes + b < frame.size(); ++b) {
      shard[b] = frame[i * kVdShardBytes + b];
    }
  }
  co_return shards;
}

// The real erasure code, through the tests' own bridge to the library.
inline VdShardEncoder realShardEncoder() {
  NativeIrohBridgeApi* api = &RealIrohLibrary::bridge().api();
  return [api](Bytes frame, int fecPercent) { return videoFecEncode(std::move(frame), fecPercent, api); };
}
inline VdShardRebuild realShardRebuild() {
  NativeIrohBridgeApi* api = &RealIrohLibrary::bridge().api();
  return [api](int fecPercent, std::vector<int> indices, int length, std::vector<Bytes> shards) {
    return videoFecDecode(fecPercent, std::move(indices), length, std::move(shards), api);
  };
}

}  // namespace vessa::test
