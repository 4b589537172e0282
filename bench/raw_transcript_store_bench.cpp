// The raw transcript store: one line appended to a stored chat of 1 to 50 MB,
// and a chat of 100 MB opened through its last window. Bytes read and written
// are the process's own counters (/proc/self/io rchar and wchar, workers
// included), per iteration.

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/async/clock.h"
#include "core/async/event_loop.h"
#include "core/async/future.h"
#include "data/chat/raw_transcript_store.h"
#include "process_io.h"

namespace vessa {
namespace {

class StoreBench {
 public:
  StoreBench() : loop_(std::make_shared<SystemClock>()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "vessa-raw-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) root_ = pattern;
    store_ = std::make_unique<RawTranscriptStore>(root_ / "agent_raw");
  }
  ~StoreBench() {
    store_.reset();
    std::error_code ignored;
    if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
  }

  bool valid() const { return !root_.empty(); }
  RawTranscriptStore& store() { return *store_; }

  template <class T>
  T wait(Task<T> task) {
    auto future = std::move(task).start();
    while (!future.isCompleted()) loop_.iterate(true);
    return future.value();
  }

  // A verified window of `bytes` host bytes made of 300-byte lines.
  void seed(const std::string& key, std::size_t bytes) {
    std::string line(299, 'x');
    line += '\n';
    std::string text;
    text.reserve(bytes + line.size());
    while (text.size() < bytes) text += line;
    auto before = wait(store_->readCachedRawState(key));
    auto size = static_cast<std::int64_t>(text.size());
    RawReplaceRequest request{.bytes = std::move(text),
                              .expectedEndOffset = before.endOffset,
                              .expectedEpoch = before.epoch,
                              .expectedGeneration = before.manifest.generation,
                              .expectedIdentity = before.manifest.identity,
                              .expectedStartOffset = before.startOffset,
                              .newIdentity = "1:1",
                              .newSize = size};
    wait(store_->replaceCachedRawVersionedIf(key, std::move(request)));
  }

 private:
  EventLoop loop_;
  std::filesystem::path root_;
  std::unique_ptr<RawTranscriptStore> store_;
};

// What a sync pays for one new host line: the state read, then the append.
void BM_RawStoreAppendOneLine(benchmark::State& state) {
  StoreBench bench;
  if (!bench.valid()) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  const std::string key = "host|claude|/bench.jsonl";
  bench.seed(key, static_cast<std::size_t>(state.range(0)) << 20);
  const std::string line = std::string(199, 'a') + "\n";
  auto before = ioCounters();
  for (auto _ : state) {
    auto seen = bench.wait(bench.store().readCachedRawState(key));
    RawAppendRequest request{.bytes = line,
                             .expectedEndOffset = seen.endOffset,
                             .expectedEpoch = seen.epoch,
                             .expectedGeneration = seen.manifest.generation,
                             .expectedIdentity = seen.manifest.identity,
                             .expectedStartOffset = seen.startOffset,
                             .newIdentity = "1:1",
                             .newSize = seen.endOffset + 200};
    if (!bench.wait(bench.store().appendCachedRawVersionedIf(key, std::move(request)))) {
      state.SkipWithError("append refused");
      return;
    }
  }
  auto after = ioCounters();
  state.counters["read_bytes"] = benchmark::Counter(static_cast<double>(after.read - before.read),
                                                    benchmark::Counter::kAvgIterations);
  state.counters["written_bytes"] = benchmark::Counter(static_cast<double>(after.written - before.written),
                                                       benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RawStoreAppendOneLine)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMicrosecond);

// Opening a chat: its state, then the last 256 KiB it shows first.
void BM_RawStoreOpenWindowOf100MB(benchmark::State& state) {
  StoreBench bench;
  if (!bench.valid()) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  const std::string key = "host|claude|/big.jsonl";
  bench.seed(key, std::size_t{100} << 20);
  constexpr std::int64_t window = 256 * 1024;
  auto before = ioCounters();
  for (auto _ : state) {
    auto seen = bench.wait(bench.store().readCachedRawState(key));
    auto bytes = bench.wait(bench.store().readCachedRawRangeBytes(key, seen.endOffset - window, seen.endOffset));
    benchmark::DoNotOptimize(bytes.data());
  }
  auto after = ioCounters();
  state.counters["read_bytes"] = benchmark::Counter(static_cast<double>(after.read - before.read),
                                                    benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RawStoreOpenWindowOf100MB)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vessa
