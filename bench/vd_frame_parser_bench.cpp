// The display stream's reader on a 64 MiB stream of what a session sends:
// control messages, 8,192-byte video chunks and whole 512 KiB video frames,
// read 16 KiB at a time as a socket hands it over. Anchor, in the same run:
// the same reads copied into one buffer, the least a reader that keeps its
// bytes can do. Goal: at least 500 MB/s and at least a quarter of the anchor.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "core/text/json.h"
#include "services/virtual_display/vd_frame_parser.h"
#include "services/virtual_display/vd_framing.h"

namespace vessa {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kStreamBytes = 64u << 20;
constexpr std::size_t kReadBytes = 16u << 10;
constexpr std::size_t kVideoFrameBytes = 512u << 10;

void append(Bytes& stream, const Bytes& frame) { stream.insert(stream.end(), frame.begin(), frame.end()); }

// Rounds of one stats message, a 512 KiB frame sent as 64 chunks, and one
// sent whole, until the stream holds 64 MiB.
const Bytes& sessionStream() {
  static const Bytes stream = [] {
    Bytes out;
    out.reserve(kStreamBytes + 2 * kVideoFrameBytes);
    Bytes part(kVdMaxChunkPart);
    Bytes media(9 + kVideoFrameBytes);
    for (std::size_t i = 0; i < media.size(); ++i) media[i] = static_cast<std::uint8_t>(i * 2654435761u >> 11);
    for (std::size_t i = 0; i < part.size(); ++i) part[i] = media[i + 9];
    media[0] = 1;
    for (std::int64_t round = 0; out.size() < kStreamBytes; ++round) {
      Json stats = {{"op", "stats"}, {"fps", 30}, {"bitrate", 6'000'000}, {"queued", round % 7}, {"rtt", 12}};
      append(out, encodeControl(stats));
      for (std::int64_t index = 0; index < 64; ++index) {
        append(out, encodeVideoChunk(part, index, index == 0, index < 63, round * 33'333));
      }
      append(out, wrapMediaFrame(VdFrameType::video, media));
    }
    return out;
  }();
  return stream;
}

void BM_VdFrameParserSessionStream(benchmark::State& state) {
  const Bytes& stream = sessionStream();
  std::size_t frames = 0;
  for (auto _ : state) {
    VdFrameParser parser;
    for (std::size_t at = 0; at < stream.size(); at += kReadBytes) {
      const std::size_t size = std::min(kReadBytes, stream.size() - at);
      parser.add(std::span(stream).subspan(at, size), [&frames](VdFrame frame) {
        benchmark::DoNotOptimize(frame);
        ++frames;
      });
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
  state.counters["frames"] = static_cast<double>(frames) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_VdFrameParserSessionStream)->Unit(benchmark::kMillisecond);

void BM_VdFrameParserAnchorCopyReads(benchmark::State& state) {
  const Bytes& stream = sessionStream();
  Bytes kept(stream.size());
  for (auto _ : state) {
    for (std::size_t at = 0; at < stream.size(); at += kReadBytes) {
      const std::size_t size = std::min(kReadBytes, stream.size() - at);
      std::memcpy(kept.data() + at, stream.data() + at, size);
    }
    benchmark::DoNotOptimize(kept.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_VdFrameParserAnchorCopyReads)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vessa
