/*
 * Times jobs handed to worker threads and writes to a preference store, as seen from the thread
 * that drives the event loop. The benchmarks start their tasks, keep the futures and let RealLoop
 * iterate until these complete, so waiting on the loop is part of the time. The loop is declared
 * ahead of the pool, worker or store and so outlives it.
 */
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/async/clock.h"
#include "core/async/event_loop.h"
#include "core/async/future.h"
#include "core/async/task.h"
#include "core/async/worker_pool.h"
#include "data/preferences/preference_store.h"

namespace vessa {
namespace {

// The loop as the application runs it: real time, blocking until an event.
class RealLoop {
 public:
  RealLoop() : loop_(std::make_shared<SystemClock>()) {}

  // Tests completion before each blocking iteration, since one event may belong to another future
  // and a finished future may bring no further event.
  template <class T>
  void waitFor(const Future<T>& future) {
    while (!future.isCompleted()) loop_.iterate(true);
    if (future.hasError()) std::rethrow_exception(future.error());
  }

 private:
  EventLoop loop_;
};

void BM_WorkerPoolRoundTrip(benchmark::State& state) {
  RealLoop loop;
  WorkerPool pool(2);
  int input = 0;
  for (auto _ : state) {
    auto result = pool.run([input] { return input + 1; }).start();
    loop.waitFor(result);
    // Feeds the next job, so the jobs run strictly one after another: input is 3 after three
    // iterations.
    input = result.value();
  }
  benchmark::DoNotOptimize(input);
}
BENCHMARK(BM_WorkerPoolRoundTrip);

void BM_WorkerPoolThroughput(benchmark::State& state) {
  RealLoop loop;
  WorkerPool pool(4);
  const auto jobCount = static_cast<int>(state.range(0));
  std::vector<Future<int>> results;
  // clear() keeps this capacity, so the timed rounds don't reallocate the vector.
  results.reserve(jobCount);
  for (auto _ : state) {
    results.clear();
    for (int i = 0; i < jobCount; ++i) results.push_back(pool.run([i] { return i * 2; }).start());
    for (const auto& result : results) loop.waitFor(result);
  }
  state.SetItemsProcessed(state.iterations() * jobCount);
}
BENCHMARK(BM_WorkerPoolThroughput)->Arg(64)->Arg(1024);

void BM_SerialWorkerThroughput(benchmark::State& state) {
  RealLoop loop;
  SerialWorker worker;
  const auto jobCount = static_cast<int>(state.range(0));
  std::vector<Future<int>> results;
  results.reserve(jobCount);
  for (auto _ : state) {
    results.clear();
    for (int i = 0; i < jobCount; ++i) results.push_back(worker.run([i] { return i + 1; }).start());
    for (const auto& result : results) loop.waitFor(result);
  }
  state.SetItemsProcessed(state.iterations() * jobCount);
}
BENCHMARK(BM_SerialWorkerThroughput)->Arg(256);

// Sets 100 keys without waiting in between, then waits until all are on disk.
void BM_PreferenceStoreSetAndFlush(benchmark::State& state) {
  // mkdtemp overwrites the six X's in place, so the string must be writable and holds the real
  // path afterwards.
  std::string pattern = (std::filesystem::temp_directory_path() / "vessa-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  std::filesystem::path directory(pattern);
  {
    // The inner scope destroys the store and the loop before the directory is removed.
    RealLoop loop;
    JsonFilePreferenceStore store(directory / "preferences.json");
    std::vector<Future<void>> writes;
    writes.reserve(100);
    std::int64_t round = 0;
    for (auto _ : state) {
      writes.clear();
      for (int key = 0; key < 100; ++key) {
        // Adding the round changes each key's value every time: key5 gets 5, then 6.
        writes.push_back(store.setInt("key" + std::to_string(key), round + key).start());
      }
      for (const auto& write : writes) loop.waitFor(write);
      ++round;
    }
    state.SetItemsProcessed(state.iterations() * 100);
  }
  std::filesystem::remove_all(directory);
}
BENCHMARK(BM_PreferenceStoreSetAndFlush)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vessa
