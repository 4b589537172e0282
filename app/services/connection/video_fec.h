#pragma once

// The display frames' forward error correction, run by the native transport
// library: a frame is cut into 1110-byte data shards plus parity shards, and
// any data-shard count of distinct shards rebuild it. Needs the runtime
// started (ensureIrohRuntime).

#include <cstdint>
#include <vector>

#include "core/async/task.h"

namespace vessa {

class NativeIrohBridgeApi;

// All n shards, data first; fails with the library's text. `fecPercent` is
// sent as 8 bits.
Task<std::vector<std::vector<uint8_t>>> videoFecEncode(std::vector<uint8_t> frame, int fecPercent,
                                                       NativeIrohBridgeApi* api = nullptr);
// The frame's bytes from `shards`, given in the order of `shardIndices`
// (each sent as 16 bits); fails with the library's text.
Task<std::vector<uint8_t>> videoFecDecode(int fecPercent, std::vector<int> shardIndices, int frameLength,
                                          std::vector<std::vector<uint8_t>> shards,
                                          NativeIrohBridgeApi* api = nullptr);

}  // namespace vessa
