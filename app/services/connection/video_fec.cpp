#include "services/connection/video_fec.h"

#include "platform/transport_bridge/native_iroh_bridge.h"

namespace vessa {
namespace {

NativeIrohBridgeApi& apiOr(NativeIrohBridgeApi* api) {
  return api != nullptr ? *api : NativeIrohBridge::shared().api();
}

}  // namespace

Task<std::vector<std::vector<uint8_t>>> videoFecEncode(std::vector<uint8_t> frame, int fecPercent,
                                                       NativeIrohBridgeApi* api) {
  auto encoded = apiOr(api).videoFecEncode(NativeByteList(frame), static_cast<uint8_t>(fecPercent));
  co_return co_await encoded;
}

Task<std::vector<uint8_t>> videoFecDecode(int fecPercent, std::vector<int> shardIndices, int frameLength,
                                          std::vector<std::vector<uint8_t>> shards, NativeIrohBridgeApi* api) {
  // On the wire the shards come first, then the indices, the length and the percent.
  auto decoded = apiOr(api).videoFecDecode(shards, shardIndices, static_cast<uint32_t>(frameLength),
                                           static_cast<uint8_t>(fecPercent));
  co_return co_await decoded;
}

}  // namespace vessa
