/*
 * Measures the event loop and what runs on top of it: microtasks, awaited tasks, broadcast streams
 * and providers. Each benchmark creates its loop before anything else, so the loop is destroyed
 * last, after the streams, subscriptions and containers declared below it. Where work is queued,
 * the iteration drains the microtasks itself, so the cost of delivery falls inside the timing and
 * no backlog passes to the next iteration.
 */
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "core/async/clock.h"
#include "core/async/event_loop.h"
#include "core/providers/providers.h"
#include "core/async/stream.h"
#include "core/async/task.h"

namespace vessa {
namespace {

// One loop per benchmark run; the loop insists on being the only one.
struct BenchLoop {
  BenchLoop() : loop(std::make_shared<VirtualClock>()) {}
  EventLoop loop;
};

void BM_MicrotaskRoundTrip(benchmark::State& state) {
  BenchLoop bench;
  int counter = 0;
  for (auto _ : state) {
    // The tasks capture `counter` by reference, which is sound because the drain below runs them
    // while it is still in scope.
    for (int i = 0; i < 1000; ++i) bench.loop.postMicrotask([&counter] { ++counter; });
    bench.loop.drainMicrotasks();
  }
  benchmark::DoNotOptimize(counter);
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_MicrotaskRoundTrip);

Task<int> leaf(int value) { co_return value; }
Task<int> chain(int depth) {
  int total = 0;
  // The leaves are awaited one after another, not started together; a depth of 100 makes 100
  // awaits and returns 0 + 1 + ... + 99 = 4950.
  for (int i = 0; i < depth; ++i) total += co_await leaf(i);
  co_return total;
}

void BM_AwaitChainOfTasks(benchmark::State& state) {
  BenchLoop bench;
  for (auto _ : state) {
    auto future = chain(100).start();
    // The drain has to come before value(), which needs a completed future.
    bench.loop.drainMicrotasks();
    benchmark::DoNotOptimize(future.value());
  }
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_AwaitChainOfTasks);

void BM_BroadcastStreamFanOut(benchmark::State& state) {
  BenchLoop bench;
  auto controller = StreamController<int>::broadcast();
  long sum = 0;
  std::vector<StreamSubscription> subscriptions;
  for (int i = 0; i < 8; ++i) subscriptions.push_back(controller.stream().listen([&sum](const int& v) { sum += v; }));
  for (auto _ : state) {
    for (int i = 0; i < 100; ++i) controller.add(i);
    bench.loop.drainMicrotasks();
  }
  benchmark::DoNotOptimize(sum);
  // 100 events to 8 listeners make 800 deliveries, so the item rate counts deliveries, not events.
  state.SetItemsProcessed(state.iterations() * 800);
}
BENCHMARK(BM_BroadcastStreamFanOut);

struct Counter {
  int value = 0;
  bool operator==(const Counter&) const = default;
};
class CounterNotifier : public Notifier<Counter> {
 public:
  Counter build() override { return {}; }
  // Adding one flips the parity that the selector below picks out (0, 1, 0, ...), so every
  // increment changes the selected value. A step of two would leave it unchanged and measure a
  // different path.
  void increment() { setState(Counter{state().value + 1}); }
};
const NotifierProvider<CounterNotifier> counterProvider("counter");
const Provider<const int> parityProvider("parity", [](Ref ref) {
  return std::make_shared<const int>(ref.watch(counterProvider.select([](const auto& c) { return c->value % 2; })));
});

// A notifier change propagated through a selector to a watcher and its listener.
void BM_ProviderChangePropagation(benchmark::State& state) {
  BenchLoop bench;
  ProviderContainer container;
  int heard = 0;
  auto subscription = container.listen(parityProvider, [&heard](const auto&, const auto&) { ++heard; });
  auto notifier = container.read(counterProvider.notifier());
  for (auto _ : state) {
    notifier->increment();
    bench.loop.drainMicrotasks();
  }
  benchmark::DoNotOptimize(heard);
}
BENCHMARK(BM_ProviderChangePropagation);

void BM_FamilyLookup(benchmark::State& state) {
  BenchLoop bench;
  ProviderFamily<Provider<const std::string>, std::string> label(
      "label", [](Ref, const std::string& key) { return std::make_shared<const std::string>(key); });
  ProviderContainer container;
  std::vector<std::string> keys;
  for (int i = 0; i < 256; ++i) keys.push_back("host-" + std::to_string(i));
  // Every key is read once before the timing starts, which keeps first reads out of the measured
  // loop.
  for (const auto& key : keys) container.read(label(key));
  std::size_t i = 0;
  for (auto _ : state) {
    // The mask cycles through the keys without a division: after index 255, 256 & 255 is 0 again.
    // It works only while the key count is 256, so change both together.
    benchmark::DoNotOptimize(container.read(label(keys[i++ & 255])));
  }
}
BENCHMARK(BM_FamilyLookup);

}  // namespace
}  // namespace vessa
