#include <benchmark/benchmark.h>

#include <vector>

#include "allocation_counter.h"
#include "theme/app_theme.h"

namespace vessa {
namespace {

std::vector<Argb> hundredSeeds() {
  std::vector<Argb> seeds;
  seeds.reserve(100);
  // Spread over hue, saturation and lightness, greys included.
  for (Argb i = 0; i < 100; ++i) seeds.push_back(0xFF000000u | (i * 0x9E3779B1u >> 8 & 0xFFFFFFu));
  return seeds;
}

// Every palette tone solved afresh: what a new seed costs. Tables that
// depend on neither the seed nor the brightness (the error palette, the
// gamut's cuts and Newton's start per tone, the linear value of each 8-bit
// component) are kept by the process and warm after the first.
void BM_SchemeFromSeedCold(benchmark::State& state) {
  const auto seeds = hundredSeeds();
  for (auto _ : state) {
    for (Argb seed : seeds) benchmark::DoNotOptimize(buildColorScheme(seed, Brightness::dark));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * seeds.size()));
}
BENCHMARK(BM_SchemeFromSeedCold)->Unit(benchmark::kMillisecond);

void BM_SchemeFromSeedCached(benchmark::State& state) {
  const auto seeds = hundredSeeds();
  for (Argb seed : seeds) AppTheme::schemeFromSeed(seed, Brightness::dark);
  auto before = bench::allocationsOnThisThread();
  for (auto _ : state) {
    for (Argb seed : seeds) benchmark::DoNotOptimize(&AppTheme::schemeFromSeed(seed, Brightness::dark));
  }
  // Per hundred lookups; the goal is none.
  bench::reportAllocations(state, before);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * seeds.size()));
}
BENCHMARK(BM_SchemeFromSeedCached);

}  // namespace
}  // namespace vessa
