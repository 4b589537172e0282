// One signed-in user merges one large batch of rows through the REST route;
// work per batch that grows faster than its rows shows as falling rows/s.
#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>
#include <string>

#include "backend_client.h"
#include "backend_program.h"

namespace vessa::bench {
namespace {

// [{"id":"0"},{"id":"1"},...].
std::string batchOfIds(int rows) {
  std::string body = "[";
  body.reserve(static_cast<std::size_t>(rows) * 16);
  for (int id = 0; id < rows; ++id) {
    if (id > 0) body += ',';
    body += R"({"id":")" + std::to_string(id) + R"("})";
  }
  body += ']';
  return body;
}

void BM_BackendRestBatchMerge(benchmark::State& state) {
  const auto rows = static_cast<int>(state.range(0));
  std::optional<BackendProgram> server;
  if (!startOrSkip(server, state)) return;
  BackendClient client(*server);
  if (!client.signIn("batch@example.com")) {
    state.SkipWithError(client.failure().c_str());
    return;
  }
  const std::string batch = batchOfIds(rows);
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!client.call("POST", "/rest/v1/projects?on_conflict=id", batch, 201,
                     {{"Prefer", "resolution=merge-duplicates"}})) {
      state.SkipWithError(client.failure().substr(0, 300).c_str());
      break;
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(elapsed);
    seconds += elapsed;
  }
  if (state.error_occurred()) return;
  state.counters["merge_ms"] = seconds * 1000;
  state.counters["rows_per_s"] = rows / seconds;
}

// One merge into an empty table per run: a second one would update rows
// instead of inserting them. Ten thousand rows are the most one request may
// write.
[[maybe_unused]] const bool kMergesRegistered = [] {
  benchmark::RegisterBenchmark("BM_BackendRestBatchMerge", BM_BackendRestBatchMerge)
      ->ArgNames({"rows"})
      ->Arg(1'000)
      ->Arg(10'000)
      ->Iterations(1)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
}  // namespace vessa::bench
