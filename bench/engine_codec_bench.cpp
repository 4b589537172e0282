/*
 * Times an encode followed by a decode of one value through the shared codec instance, for a small
 * mixed map and for a 1 MiB byte buffer. Each value is built before the timed loop, so its
 * construction stays out of the figures.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "engine/codec.h"

namespace vessa::engine {
namespace {

// The shape of a typical call's arguments: a flat record with mixed fields.
Value typicalMap() {
  ValueMap map;
  for (int i = 0; i < 20; ++i) {
    std::string key = "field" + std::to_string(i);
    switch (i % 5) {
      case 0:
        map.append(std::move(key), "some text value " + std::to_string(i));
        break;
      case 1:
        map.append(std::move(key), i * 1000);
        break;
      case 2:
        map.append(std::move(key), i * 0.25);
        break;
      case 3:
        // Here i is 3, 8, 13 and 18, so the flags alternate false, true, false, true.
        map.append(std::move(key), i % 2 == 0);
        break;
      default:
        map.append(std::move(key), ValueList{"a", 1, Value()});
        break;
    }
  }
  return map;
}

void roundTrip(benchmark::State& state, const Value& value) {
  const auto& codec = StandardMessageCodec::instance();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const Bytes encoded = codec.encode(value);
    Value decoded = codec.decode(encoded);
    benchmark::DoNotOptimize(decoded);
    bytes = encoded.size();
  }
  // Counts the encoded size once per iteration, though both encode and decode handle those bytes.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_EngineCodecTypicalMap(benchmark::State& state) { roundTrip(state, typicalMap()); }
BENCHMARK(BM_EngineCodecTypicalMap);

void BM_EngineCodecMebibyteOfBytes(benchmark::State& state) { roundTrip(state, Bytes(1 << 20, 0x5a)); }
BENCHMARK(BM_EngineCodecMebibyteOfBytes);

}  // namespace
}  // namespace vessa::engine
