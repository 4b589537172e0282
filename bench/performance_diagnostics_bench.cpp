#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "core/providers/app_lifecycle.h"
#include "core/async/clock.h"
#include "core/async/event_loop.h"
#include "services/diagnostics/performance_diagnostics.h"

namespace vessa {
namespace {

// One loop per benchmark run; the loop insists on being the only one. The
// writer is never reached: record alone does not emit.
struct BenchDiagnostics {
  BenchDiagnostics()
      : loop(std::make_shared<VirtualClock>()),
        diagnostics(std::make_shared<PerformanceSnapshotWriter>([](const std::string&) {}),
                    std::make_shared<AppLifecycle>()) {}
  EventLoop loop;
  PerformanceDiagnostics diagnostics;
};

// A sample of a known name among a full window of 32, the steady state of a
// running app.
void BM_RecordKnownName(benchmark::State& state) {
  BenchDiagnostics bench;
  std::vector<std::string> names;
  for (int i = 0; i < 32; ++i) names.push_back("sync.stage_" + std::to_string(i));
  for (const auto& name : names) bench.diagnostics.record(name, milliseconds(1));
  std::size_t next = 0;
  for (auto _ : state) {
    bench.diagnostics.record(names[next], microseconds(static_cast<std::int64_t>(next) * 7919));
    next = (next + 1) % names.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RecordKnownName);

// A new name once the window is full only counts as dropped.
void BM_RecordDroppedName(benchmark::State& state) {
  BenchDiagnostics bench;
  for (int i = 0; i < 32; ++i) bench.diagnostics.record("op." + std::to_string(i), milliseconds(1));
  const std::string unknown = "op.unbounded";
  for (auto _ : state) bench.diagnostics.record(unknown, milliseconds(3));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RecordDroppedName);

// One frame: four samples under the fixed frame names.
void BM_RecordFrame(benchmark::State& state) {
  BenchDiagnostics bench;
  for (auto _ : state) {
    bench.diagnostics.recordFrame(microseconds(16667), microseconds(4200), microseconds(6100), microseconds(11800));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RecordFrame);

}  // namespace
}  // namespace vessa
