// A chat's window as the chat screen gets it from the raw store: the first
// frame of a cached 100 MB Claude chat opened cold (anchored window read,
// parsed and cut back at its last turn on workers), and the next frame after
// one line is appended to a 50 MB chat. Bytes read are the process's own
// counter (/proc/self/io rchar, workers included); bytes parsed are the
// window text handed to the parser. The anchor is BM_ClaudeTranscriptParseTailWindow.
//
// An append reads in proportion to the line (its bytes, plus the freezes
// that move the window on, spread over the appends between them) but parses
// the whole window again: a new line can change blocks before it (a tool
// result, a merged reply), so the parse is not incremental. What bounds it is
// the window, kept between about 64 and 320 KiB by freezing, never the chat.

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/clock.h"
#include "core/base/errors.h"
#include "core/async/event_loop.h"
#include "core/providers/provider_container.h"
#include "data/chat/raw_transcript_store.h"
#include "domain/chat/parsing/raw_cache_manifest.h"
#include "state/app_core/core_providers.h"
#include "state/chat/chat_history_segments_notifier.h"
#include "state/chat/chat_session_retention.h"
#include "state/chat/chat_window_memory.h"
#include "state/app_core/raw_transcript_store_providers.h"
#include "process_io.h"
#include "support/raw_store_writes.h"
#include "transcript_bench_text.h"

namespace vessa {
namespace {

// Stored chats, one per size, seeded by the first run that needs one and
// kept for the process's later runs, then removed at exit.
class SeededChatDirectories {
 public:
  ~SeededChatDirectories() {
    std::error_code ignored;
    for (const auto& [bytes, root] : roots_) std::filesystem::remove_all(root, ignored);
  }
  std::optional<std::filesystem::path> rootFor(std::size_t bytes) {
    if (const auto found = roots_.find(bytes); found != roots_.end()) return found->second;
    std::string pattern = (std::filesystem::temp_directory_path() / "vessa-chat-window-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
    return roots_.emplace(bytes, pattern).first->second;
  }

 private:
  std::map<std::size_t, std::filesystem::path> roots_;
};

std::optional<std::filesystem::path> chatRootFor(std::size_t bytes) {
  static SeededChatDirectories directories;
  return directories.rootFor(bytes);
}

// One application's chat state over the store in `root`.
class ChatWindowBench {
 public:
  explicit ChatWindowBench(std::filesystem::path root)
      : loop_(std::make_shared<SystemClock>()),
        root_(std::move(root)),
        store_(std::make_shared<RawTranscriptStore>(root_ / "agent_raw")) {}
  ~ChatWindowBench() {
    memory_.reset();
    watch_ = ProviderSubscription();
    container_.reset();
  }

  const std::string& cacheKey() const { return cacheKey_; }
  RawTranscriptStore& store() { return *store_; }

  template <class T>
  T wait(Task<T> task) {
    auto future = std::move(task).start();
    while (!future.isCompleted()) loop_.iterate(true);
    return future.value();
  }

  // A fresh application: nothing retained, no window remembered.
  void open() {
    memory_.reset();
    watch_ = ProviderSubscription();
    PathRoots roots;
    roots.applicationSupport = root_ / "support";
    roots.home = root_;
    container_ = std::make_unique<ProviderContainer>(std::vector<ProviderOverride>{
        pathProviderProvider.overrideWithValue(std::make_shared<const PathProvider>(PathProvider::withRoots(roots))),
        rawTranscriptStoreProvider.overrideWithValue(store_)});
    watch_ = container_->listen(chatHistorySegmentsProvider(key_), [](const auto&, const auto&) {});
    memory_ = std::make_unique<ChatWindowMemory>(
        key_, store_, container_->read(chatSessionRetentionProvider),
        container_->read(chatHistorySegmentsProvider(key_).notifier()), [] { return true; },
        [] { return ChatParseContext{}; });
  }

  std::optional<CachedChatFrame> frame() { return wait(memory_->parseCached(true)); }

 private:
  EventLoop loop_;
  std::filesystem::path root_;
  std::shared_ptr<RawTranscriptStore> store_;
  ChatSessionKey key_{AgentKind::claude, "$HOME/.claude/projects/bench/chat.jsonl", "bench-host"};
  std::string cacheKey_ = chatCacheKey(key_.agent, key_.filePath, key_.hostId);
  std::unique_ptr<ProviderContainer> container_;
  ProviderSubscription watch_;
  std::unique_ptr<ChatWindowMemory> memory_;
};

// The recorded Claude text repeated until the stored chat holds at least
// `bytes`, unless an earlier run stored it; later repetitions repeat ids,
// which only the history would ever see.
bool seedRecordedChat(ChatWindowBench& bench, std::size_t bytes) {
  if (bench.wait(bench.store().readCachedRawState(bench.cacheKey())).endOffset >= static_cast<std::int64_t>(bytes)) {
    return true;
  }
  const std::string& recorded = transcript_bench::claudeText();
  if (recorded.empty()) return false;
  std::string text;
  text.reserve(bytes + recorded.size());
  while (text.size() < bytes) text += recorded;
  return bench.wait(test::storeRawWindow(bench.store(), bench.cacheKey(), std::move(text)));
}

// A bench over the chat of `bytes`, or none after reporting why not.
std::unique_ptr<ChatWindowBench> seededBench(benchmark::State& state, std::size_t bytes) {
  const auto root = chatRootFor(bytes);
  if (!root) {
    state.SkipWithError("mkdtemp failed");
    return nullptr;
  }
  auto bench = std::make_unique<ChatWindowBench>(*root);
  try {
    if (!seedRecordedChat(*bench, bytes)) {
      state.SkipWithError("no transcripts under the fixture folder");
      return nullptr;
    }
  } catch (const PlatformError& error) {
    // A full disk under the temporary folder, say: the run says so and goes on.
    state.SkipWithError((std::string("storing the chat failed: ") + error.what() + " (" + error.details() + ")").c_str());
    return nullptr;
  }
  return bench;
}

// With the timing paused: one frame timed, the bytes it read added to `read`.
std::optional<CachedChatFrame> timedFrame(benchmark::State& state, ChatWindowBench& bench, long long& read) {
  const long long before = ioCounters().read;
  state.ResumeTiming();
  auto shown = bench.frame();
  state.PauseTiming();
  read += ioCounters().read - before;
  return shown;
}

std::size_t blockCount(const std::optional<CachedChatFrame>& frame) { return frame ? frame->data.blocks->size() : 0; }

void BM_ChatFirstWindowOf100MB(benchmark::State& state) {
  auto bench = seededBench(state, std::size_t{100} << 20);
  if (!bench) return;
  std::size_t blocks = 0;
  long long read = 0;
  for (auto _ : state) {
    state.PauseTiming();
    bench->open();
    blocks = blockCount(timedFrame(state, *bench, read));
    state.ResumeTiming();
  }
  if (blocks == 0) state.SkipWithError("the first window showed nothing");
  state.counters["blocks"] = static_cast<double>(blocks);
  state.counters["read_bytes"] = benchmark::Counter(static_cast<double>(read), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ChatFirstWindowOf100MB)->Unit(benchmark::kMillisecond);

// A Claude prompt line of about 1 KiB with an id of its own.
std::string promptLine(std::int64_t n) {
  return R"({"type":"user","uuid":"bench-append-)" + std::to_string(n) +
         R"(","timestamp":"2026-01-01T10:00:00.000Z","message":{"role":"user","content":"appended )" +
         std::to_string(n) + " " + std::string(900, 'p') + "\"}}\n";
}

void BM_ChatAppendOneLineTo50MB(benchmark::State& state) {
  auto bench = seededBench(state, std::size_t{50} << 20);
  if (!bench) return;
  bench->open();
  if (!bench->frame()) {
    state.SkipWithError("the first window showed nothing");
    return;
  }
  // Across runs of this process, so every appended line has an id of its own.
  static std::int64_t appended = 0;
  long long read = 0;
  long long parsed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (!bench->wait(test::appendRawBytes(bench->store(), bench->cacheKey(), promptLine(appended++)))) {
      state.ResumeTiming();
      state.SkipWithError("append refused");
      break;
    }
    const auto shown = timedFrame(state, *bench, read);
    if (shown) parsed += static_cast<long long>(shown->content.size());
    state.ResumeTiming();
  }
  state.counters["line_bytes"] = static_cast<double>(promptLine(0).size());
  state.counters["read_bytes"] = benchmark::Counter(static_cast<double>(read), benchmark::Counter::kAvgIterations);
  state.counters["parsed_bytes"] = benchmark::Counter(static_cast<double>(parsed), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ChatAppendOneLineTo50MB)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vessa
