// The display frames' erasure code on a 100 kB frame at 20 % parity, beside
// ISA-L's GF(2^8) Reed-Solomon on the same frame in the same run: encoding,
// and decoding with as many data shards lost as there are parity shards.
// Goal: ours within 3x ISA-L for each. ISA-L's encode tables are made once,
// as a caller would keep them for a fixed shape; its decode builds and
// inverts the matrix of the received rows every time, as ours does. Ours
// runs on the fastest region kernel the CPU has; the same two are measured
// on each kernel too, for what a peer without AVX-512 and GFNI, or without
// AVX2, pays.

#include <benchmark/benchmark.h>
#include <isa-l/erasure_code.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <span>
#include <vector>

#include "transport/gf16_region.h"
#include "transport/video_fec.h"

namespace vessa::transport {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Encodes and decodes one fixed pseudo-random frame with two erasure codes that share the same
// shard counts and shard size, so their throughputs can be set side by side. The shape comes from
// videoFecShape for both, and both decoders get the same surviving shards, with as many data
// shards lost as there are parity shards. Each decode benchmark first checks that the frame comes
// back unchanged, and only then starts timing. The per-kernel variants run the same measuring
// functions after switching the region kernel, which is shared state that must be put back
// afterwards.
constexpr std::size_t kFrameBytes = 100000;
constexpr int kParityPercent = 20;
// ISA-L takes lengths as int, hence this second form of the shard size.
constexpr int kShardBytes = static_cast<int>(kVideoFecShardBytes);

// The seed is fixed, so each call returns the same bytes and both codes work on the same frame.
// Values are drawn as int because the standard distribution does not support 8-bit types.
Bytes benchFrame() {
  std::mt19937 random(3);
  std::uniform_int_distribution<int> byte(0, 255);
  Bytes frame(kFrameBytes);
  for (auto& b : frame) b = static_cast<std::uint8_t>(byte(random));
  return frame;
}

// The shard indices left when the first data shards, as many as the parity
// shards, are lost.
std::vector<std::uint32_t> receivedWithMostDataLost(const VideoFecShape& shape) {
  // Leaves exactly as many shards as there are data shards, the fewest a decode can work from.
  // With 10 data and 2 parity shards, indexes 2 to 11 remain, so both parity shards are needed to
  // rebuild shards 0 and 1.
  const std::size_t parity = shape.totalShards - shape.dataShards;
  std::vector<std::uint32_t> received;
  for (std::size_t index = parity; index < shape.totalShards; ++index) {
    received.push_back(static_cast<std::uint32_t>(index));
  }
  return received;
}

void measureEncode(benchmark::State& state) {
  const Bytes frame = benchFrame();
  for (auto _ : state) {
    std::vector<Bytes> shards = videoFecEncode(frame, kParityPercent);
    benchmark::DoNotOptimize(shards.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFrameBytes));
}

void measureDecode(benchmark::State& state) {
  const Bytes frame = benchFrame();
  const std::vector<Bytes> shards = videoFecEncode(frame, kParityPercent);
  const std::vector<std::uint32_t> received = receivedWithMostDataLost(videoFecShape(kFrameBytes, kParityPercent));
  std::vector<std::span<const std::uint8_t>> given;
  // The spans point into `shards`, which must outlive them, and they follow the order of
  // `received`, so each shard is matched to its index by position.
  for (std::uint32_t index : received) given.emplace_back(shards[index]);
  // Checked once outside the timed loop, so a wrong decode is reported as an error and not as a
  // speed.
  if (videoFecDecode(given, received, kFrameBytes, kParityPercent) != frame) {
    state.SkipWithError("the decoded frame differs");
    return;
  }
  for (auto _ : state) {
    Bytes decoded = videoFecDecode(given, received, kFrameBytes, kParityPercent);
    benchmark::DoNotOptimize(decoded.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFrameBytes));
}

void BM_VideoFecEncode100kB(benchmark::State& state) { measureEncode(state); }
BENCHMARK(BM_VideoFecEncode100kB);

void BM_VideoFecDecode100kBMostDataLost(benchmark::State& state) { measureDecode(state); }
BENCHMARK(BM_VideoFecDecode100kBMostDataLost);

// Runs `measure` on the kernel numbered by the benchmark's argument, then
// puts back the one in use.
void measureOnKernel(benchmark::State& state, void (*measure)(benchmark::State&)) {
  const auto kernel = static_cast<Gf16Kernel>(state.range(0));
  state.SetLabel(gf16KernelName(kernel));
  // The chosen kernel outlasts this call, so without putting the previous one back, benchmarks
  // that run later would be measured on the wrong kernel. A measurement that skips itself still
  // returns here, so the restore is reached then too.
  const Gf16Kernel previous = gf16Kernel();
  if (!useGf16Kernel(kernel)) {
    state.SkipWithError("this CPU cannot run the kernel");
    return;
  }
  measure(state);
  useGf16Kernel(previous);
}

void BM_VideoFecEncode100kBOnKernel(benchmark::State& state) { measureOnKernel(state, measureEncode); }
BENCHMARK(BM_VideoFecEncode100kBOnKernel)
    ->Arg(static_cast<int>(Gf16Kernel::portable))
    ->Arg(static_cast<int>(Gf16Kernel::avx2))
    ->Arg(static_cast<int>(Gf16Kernel::gfni));

void BM_VideoFecDecode100kBMostDataLostOnKernel(benchmark::State& state) { measureOnKernel(state, measureDecode); }
BENCHMARK(BM_VideoFecDecode100kBMostDataLostOnKernel)
    ->Arg(static_cast<int>(Gf16Kernel::portable))
    ->Arg(static_cast<int>(Gf16Kernel::avx2))
    ->Arg(static_cast<int>(Gf16Kernel::gfni));

// The same shard layout under ISA-L: k data rows of the unit matrix, then
// Cauchy rows.
struct IsalCode {
  // The matrix has one row per shard and one column per data shard, stored row by row. The tables
  // are expanded from its parity rows only, since data shards are stored as they are.
  int dataShards = 0;
  int parityShards = 0;
  std::vector<unsigned char> matrix;
  std::vector<unsigned char> encodeTables;
};

IsalCode isalCode() {
  const VideoFecShape shape = videoFecShape(kFrameBytes, kParityPercent);
  IsalCode code;
  code.dataShards = static_cast<int>(shape.dataShards);
  code.parityShards = static_cast<int>(shape.totalShards - shape.dataShards);
  const int total = code.dataShards + code.parityShards;
  code.matrix.resize(static_cast<std::size_t>(total * code.dataShards));
  gf_gen_cauchy1_matrix(code.matrix.data(), total, code.dataShards);
  // ISA-L expands each coefficient into 32 bytes of lookup tables. With 10 data and 2 parity
  // shards, the matrix takes 12 x 10 = 120 bytes, the parity rows start at byte 100, and the
  // tables take 640 bytes.
  code.encodeTables.resize(static_cast<std::size_t>(32 * code.dataShards * code.parityShards));
  ec_init_tables(code.dataShards, code.parityShards, code.matrix.data() + code.dataShards * code.dataShards,
                 code.encodeTables.data());
  return code;
}

std::vector<Bytes> isalEncode(const IsalCode& code, std::span<const std::uint8_t> frame) {
  std::vector<Bytes> shards;
  shards.reserve(static_cast<std::size_t>(code.dataShards + code.parityShards));
  std::vector<unsigned char*> pointers;
  for (int index = 0; index < code.dataShards + code.parityShards; ++index) {
    // Shards start zeroed, so a last data shard that the frame only partly fills is padded with
    // zeros. Parity shards lie past the frame's end, so nothing is copied into them and the
    // encoder fills them.
    Bytes& shard = shards.emplace_back(kVideoFecShardBytes, 0);
    const std::size_t offset = static_cast<std::size_t>(index) * kVideoFecShardBytes;
    if (offset < frame.size()) {
      std::memcpy(shard.data(), frame.data() + offset, std::min(kVideoFecShardBytes, frame.size() - offset));
    }
    pointers.push_back(shard.data());
  }
  // The pointer list holds the data shards first and the parity shards after them, so one list
  // serves as both the sources and the outputs.
  ec_encode_data(kShardBytes, code.dataShards, code.parityShards, const_cast<unsigned char*>(code.encodeTables.data()),
                 pointers.data(), pointers.data() + code.dataShards);
  return shards;
}

// Uses the first k entries of `received`, so at least k distinct shards must have arrived. Each
// received shard is a known row of the matrix times the data; inverting those k rows gives the
// combination of received shards that yields each data shard.
Bytes isalDecode(const IsalCode& code, const std::vector<Bytes>& shards, const std::vector<std::uint32_t>& received) {
  const int k = code.dataShards;
  std::vector<unsigned char> rows(static_cast<std::size_t>(k * k));
  std::vector<unsigned char*> sources;
  for (int r = 0; r < k; ++r) {
    // Row r and source r must describe the same shard, because the inverse's columns follow this
    // order.
    std::memcpy(rows.data() + r * k, code.matrix.data() + received[r] * k, static_cast<std::size_t>(k));
    sources.push_back(const_cast<unsigned char*>(shards[received[r]].data()));
  }
  std::vector<unsigned char> inverse(rows.size());
  // Any k different rows of a unit matrix with Cauchy rows beneath it can be inverted, whichever
  // shards were lost.
  gf_invert_matrix(rows.data(), inverse.data(), k);
  std::vector<int> missing;
  for (int i = 0; i < k; ++i) {
    if (std::find(received.begin(), received.begin() + k, static_cast<std::uint32_t>(i)) == received.begin() + k) {
      missing.push_back(i);
    }
  }
  const int lost = static_cast<int>(missing.size());
  std::vector<unsigned char> decodeRows(static_cast<std::size_t>(lost * k));
  for (int u = 0; u < lost; ++u) {
    // Row i of the inverse rebuilds data shard i, so only the rows of missing shards are kept.
    // With 10 data shards and shards 0 and 1 lost, that is a 2 x 10 matrix.
    std::memcpy(decodeRows.data() + u * k, inverse.data() + missing[u] * k, static_cast<std::size_t>(k));
  }
  std::vector<unsigned char> tables(static_cast<std::size_t>(32 * k * lost));
  ec_init_tables(k, lost, decodeRows.data(), tables.data());
  std::vector<Bytes> rebuilt(static_cast<std::size_t>(lost), Bytes(kVideoFecShardBytes));
  std::vector<unsigned char*> outputs;
  for (Bytes& shard : rebuilt) outputs.push_back(shard.data());
  // Rebuilding is the same operation as encoding: the received shards are the inputs, and the lost
  // data shards come out where parity would.
  ec_encode_data(kShardBytes, k, lost, tables.data(), sources.data(), outputs.data());

  Bytes frame(kFrameBytes);
  auto place = [&frame](int index, const Bytes& shard) {
    const std::size_t offset = static_cast<std::size_t>(index) * kVideoFecShardBytes;
    // The last data shard may reach past the frame's end; the copy is cut there, which drops the
    // zero padding.
    std::memcpy(frame.data() + offset, shard.data(), std::min(kVideoFecShardBytes, frame.size() - offset));
  };
  for (int r = 0; r < k; ++r) {
    // Indexes from k upwards are parity, which has served its purpose in the rebuild and has no
    // place in the frame.
    if (received[r] < static_cast<std::uint32_t>(k)) place(static_cast<int>(received[r]), shards[received[r]]);
  }
  for (int u = 0; u < lost; ++u) place(missing[u], rebuilt[u]);
  return frame;
}

void BM_IsalEncode100kB(benchmark::State& state) {
  const Bytes frame = benchFrame();
  // Made outside the timed loop, so the matrix and its tables are not part of the encoding time.
  const IsalCode code = isalCode();
  for (auto _ : state) {
    std::vector<Bytes> shards = isalEncode(code, frame);
    benchmark::DoNotOptimize(shards.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFrameBytes));
}
BENCHMARK(BM_IsalEncode100kB);

void BM_IsalDecode100kBMostDataLost(benchmark::State& state) {
  const Bytes frame = benchFrame();
  const IsalCode code = isalCode();
  const std::vector<Bytes> shards = isalEncode(code, frame);
  const std::vector<std::uint32_t> received = receivedWithMostDataLost(videoFecShape(kFrameBytes, kParityPercent));
  // The same check as for the other code, so both timings belong to decodes that return the frame.
  if (isalDecode(code, shards, received) != frame) {
    state.SkipWithError("the decoded frame differs");
    return;
  }
  for (auto _ : state) {
    Bytes decoded = isalDecode(code, shards, received);
    benchmark::DoNotOptimize(decoded.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFrameBytes));
}
BENCHMARK(BM_IsalDecode100kBMostDataLost);

}  // namespace
}  // namespace vessa::transport
