#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>

namespace vessa::bench {

// Allocations through operator new on the calling thread since the start.
// Code that allocates with malloc (ICU, GLib) is not seen.
std::size_t allocationsOnThisThread();

// Reports the allocations made since `before`, per iteration.
inline void reportAllocations(benchmark::State& state, std::size_t before) {
  state.counters["allocations"] = benchmark::Counter(static_cast<double>(allocationsOnThisThread() - before),
                                                     benchmark::Counter::kAvgIterations);
}

}  // namespace vessa::bench
