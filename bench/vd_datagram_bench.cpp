// Display datagrams at 20 % parity, for 64 KiB and 512 KiB frames.
// Fragmenting: the codec through the bridge to the transport library, as
// the host's send path runs it, and the library's encoder called in process
// (no bridge), beside two anchors in the same run: a memcpy of the shards
// into their datagrams, and the erasure code's bare region multiply-adds
// over the k x m shard pairs. Goals: 64 KiB in at most 1 ms, 512 KiB in at
// most 20 ms, within 1.3x the multiply-add floor.
// Assembling a frame whose data shards all arrived, beside a memcpy of
// those shards into one frame. Goal: at most 2x the memcpy.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "../transport/iroh_native_interface.h"
#include "bench_loop_wait.h"
#include "core/async/clock.h"
#include "core/async/event_loop.h"
#include "platform/transport_bridge/native_iroh_bridge.h"
#include "services/connection/video_fec.h"
#include "services/virtual_display/vd_datagram_assembler.h"
#include "services/virtual_display/vd_datagram_codec.h"
#include "test_paths.h"
#include "transport/gf16_region.h"
#include "transport/video_fec.h"

namespace vessa {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kPercent = 20;

Bytes benchFrame(std::size_t length) {
  std::mt19937 random(static_cast<unsigned>(length));
  std::uniform_int_distribution<int> byte(0, 255);
  Bytes frame(length);
  for (auto& b : frame) b = static_cast<std::uint8_t>(byte(random));
  return frame;
}

// A loop of the benchmark's own and the transport library behind a bridge
// of its own, as the tests load it.
struct BridgeRun {
  EventLoop loop{std::make_shared<SystemClock>()};
  std::unique_ptr<NativeIrohBridge> bridge;

  BridgeRun() {
    const std::string library = test::programDirectoryPath() + "/lib/" + iroh_native::kLibraryFileName;
    if (!std::filesystem::exists(library)) throw std::runtime_error("the transport library is not built: " + library);
    bridge = std::make_unique<NativeIrohBridge>(std::vector<std::string>{library});
    bench::await(loop, bridge->initialize());
  }
  VdShardEncoder encoder() {
    NativeIrohBridgeApi* api = &bridge->api();
    return [api](Bytes bytes, int percent) { return videoFecEncode(std::move(bytes), percent, api); };
  }
};

void BM_VdFragmentThroughBridge(benchmark::State& state) {
  BridgeRun runtime;
  const Bytes frame = benchFrame(static_cast<std::size_t>(state.range(0)));
  const VdShardEncoder encode = runtime.encoder();
  VdFragmentOptions options;
  options.fecPercent = kPercent;
  options.sessionId = 1;
  for (auto _ : state) {
    std::vector<IrohBytes> datagrams = bench::await(runtime.loop, VdDatagramCodec::fragment(frame, options, encode));
    benchmark::DoNotOptimize(datagrams.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
}
BENCHMARK(BM_VdFragmentThroughBridge)->Arg(64 << 10)->Arg(512 << 10)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The encoder alone, on this thread: what the bridge round trip adds is the
// difference to the line above.
void BM_VdFragmentEncoderInProcess(benchmark::State& state) {
  const Bytes frame = benchFrame(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::vector<Bytes> shards = transport::videoFecEncode(frame, kPercent);
    benchmark::DoNotOptimize(shards.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
}
BENCHMARK(BM_VdFragmentEncoderInProcess)->Arg(64 << 10)->Arg(512 << 10)->Unit(benchmark::kMicrosecond);

void BM_VdFragmentAnchorMemcpyShards(benchmark::State& state) {
  const auto length = static_cast<std::size_t>(state.range(0));
  const std::vector<Bytes> shards = transport::videoFecEncode(benchFrame(length), kPercent);
  std::vector<Bytes> datagrams(shards.size(), Bytes(kVdDatagramBytes));
  for (auto _ : state) {
    for (std::size_t i = 0; i < shards.size(); ++i) {
      std::memcpy(datagrams[i].data() + kVdDatagramHeaderBytes, shards[i].data(), kVdShardBytes);
    }
    benchmark::DoNotOptimize(datagrams.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * length));
}
BENCHMARK(BM_VdFragmentAnchorMemcpyShards)->Arg(64 << 10)->Arg(512 << 10)->Unit(benchmark::kMicrosecond);

// Every parity shard from every data shard, on blocks already in the
// kernels' layout: the floor under any encoder of this code.
void BM_VdFragmentAnchorMultiplyAdds(benchmark::State& state) {
  using namespace transport;
  const auto length = static_cast<std::size_t>(state.range(0));
  const VideoFecShape shape = videoFecShape(length, kPercent);
  const std::size_t k = shape.dataShards;
  const std::size_t m = shape.totalShards - k;
  const std::size_t planeBytes = gf16PlaneBytes(kVdShardBytes / 2);
  const Bytes frame = benchFrame(k * kVdShardBytes);
  Gf16Blocks blocks(k + m, planeBytes);
  std::vector<const std::uint8_t*> inputs(k);
  std::vector<std::uint8_t*> outputs(m);
  for (std::size_t i = 0; i < k; ++i) {
    gf16Split(std::span(frame).subspan(i * kVdShardBytes, kVdShardBytes), blocks.at(i), planeBytes);
    inputs[i] = blocks.at(i);
  }
  for (std::size_t s = 0; s < m; ++s) outputs[s] = blocks.at(k + s);
  std::vector<std::uint16_t> coefficients(k * m);
  for (std::size_t i = 0; i < coefficients.size(); ++i) coefficients[i] = static_cast<std::uint16_t>(i * 40503u + 1);
  for (auto _ : state) {
    gf16MultiplyBlocks(coefficients, inputs, outputs, planeBytes, false);
    benchmark::ClobberMemory();
  }
  state.SetLabel(gf16KernelName(gf16Kernel()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * length));
}
BENCHMARK(BM_VdFragmentAnchorMultiplyAdds)->Arg(64 << 10)->Arg(512 << 10)->Unit(benchmark::kMicrosecond);

// The frame's data datagrams, as the codec makes them.
std::vector<IrohBytes> dataDatagrams(BridgeRun& runtime, std::size_t length) {
  VdFragmentOptions options;
  options.fecPercent = kPercent;
  options.sessionId = 1;
  std::vector<IrohBytes> datagrams =
      bench::await(runtime.loop, VdDatagramCodec::fragment(benchFrame(length), options, runtime.encoder()));
  datagrams.resize(VdDatagramCodec::dataShards(length));
  return datagrams;
}

Task<Bytes> noRebuild(int, std::vector<int>, int, std::vector<Bytes>) {
  throw std::logic_error("every data shard arrived; nothing is rebuilt");
  co_return {};
}

void BM_VdAssembleAllDataShards(benchmark::State& state) {
  const auto length = static_cast<std::size_t>(state.range(0));
  BridgeRun runtime;
  const std::vector<IrohBytes> datagrams = dataDatagrams(runtime, length);
  for (auto _ : state) {
    VdDatagramAssembler assembler(0, 1, noRebuild);
    Future<std::optional<VdDatagramFrame>> added;
    for (const IrohBytes& datagram : datagrams) added = assembler.add(datagram, 0);
    const std::optional<VdDatagramFrame>& frame = added.value();
    if (!frame || frame->bytes.size() != length) state.SkipWithError("the frame was not assembled");
    benchmark::DoNotOptimize(frame->bytes.data());
  }
  runtime.loop.runUntilIdle();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * length));
}
BENCHMARK(BM_VdAssembleAllDataShards)->Arg(64 << 10)->Arg(512 << 10)->Unit(benchmark::kMicrosecond);

void BM_VdAssembleAnchorMemcpyShards(benchmark::State& state) {
  const auto length = static_cast<std::size_t>(state.range(0));
  BridgeRun runtime;
  const std::vector<IrohBytes> datagrams = dataDatagrams(runtime, length);
  for (auto _ : state) {
    Bytes frame(length);
    for (std::size_t i = 0; i < datagrams.size(); ++i) {
      const std::size_t offset = i * kVdShardBytes;
      std::memcpy(frame.data() + offset, datagrams[i].data() + kVdDatagramHeaderBytes,
                  std::min(kVdShardBytes, length - offset));
    }
    benchmark::DoNotOptimize(frame.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * length));
}
BENCHMARK(BM_VdAssembleAnchorMemcpyShards)->Arg(64 << 10)->Arg(512 << 10)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vessa
