// The chat timeline under Xvfb, read from the window's frame clock. A 100 MB
// Claude transcript (the recorded files repeated with fresh ids) is cached in
// the raw store; one run times the pipeline's first window of it (read and
// parsed from the store, the anchor) and then the timeline, from making it
// over that window's data to the first frame that painted its newest row,
// in an app state that has loaded its database and hosts, as a running app
// has before a session opens. The scroll runs through 2,000 turns of the
// same text, moving on every frame for at most a fixed number of frames,
// and reports the frame intervals against the refresh interval.

#include <benchmark/benchmark.h>
#include <gtkmm/window.h>

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../transcript_bench_text.h"
#include "core/async/event_loop.h"
#include "core/providers/provider_container.h"
#include "core/async/stream.h"
#include "data/chat/raw_transcript_store.h"
#include "domain/chat/claude/claude_transcript_parser.h"
#include "domain/chat/parsing/raw_cache_manifest.h"
#include "frame_clock.h"
#include "state/agent_control/send_outbox.h"
#include "state/app_core/core_providers.h"
#include "state/chat/chat_history_segments_notifier.h"
#include "state/chat/chat_session_retention.h"
#include "state/chat/chat_session_stream.h"
#include "state/chat/chat_window_memory.h"
#include "state/app_core/raw_transcript_store_providers.h"
#include "state/hosts/hosts_provider.h"
#include "state/terminal/open_tabs.h"
#include "support/raw_store_writes.h"
#include "ui/kit/virtual_list.h"
#include "ui/timeline/timeline.h"

namespace vessa {
namespace {

constexpr std::size_t kChatBytes = std::size_t{100} << 20;
constexpr std::size_t kScrollTurns = 2000;
// Frames the scroll runs at most: a loaded machine ends on this count, not
// on a time limit that would cut the run at a different place each time.
constexpr std::size_t kScrollFrames = 16'000;

// The recorded Claude files repeated until `bytes`, every repetition's
// entry ids its own.
std::string recordedClaudeText(std::size_t bytes) {
  const auto files = transcript_bench::filesLargestFirst(
      "claude-code", [](std::string_view name) { return name.find("__agent-") == std::string_view::npos; });
  std::string text;
  if (files.empty()) return text;
  text.reserve(bytes + (4 << 20));
  for (std::size_t repetition = 0; text.size() < bytes; ++repetition) {
    for (const auto& file : files) transcript_bench::appendWithPrefixedIds(text, file, repetition, {"\"uuid\":\""});
  }
  return text;
}

const std::string& chatText() {
  static const std::string text = recordedClaudeText(kChatBytes);
  return text;
}

// A window with one timeline at a time over the store in a temporary folder.
class TimelineBench {
 public:
  TimelineBench() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vessa-timeline-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) root_ = pattern;
    store_ = std::make_shared<RawTranscriptStore>(root_ / "agent_raw");
    window_.set_default_size(900, 900);
    window_.show_all();
    pumpUntil([&] { return window_.get_mapped(); });
  }
  ~TimelineBench() {
    close();
    settle(loop_);
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  template <class T>
  T wait(Task<T> task) {
    auto future = std::move(task).start();
    while (!future.isCompleted()) loop_.iterate(true);
    return future.value();
  }

  bool seed() {
    if (chatText().empty()) return false;
    return wait(test::storeRawWindow(*store_, cacheKey_, chatText()));
  }

  // A fresh application state over the store: nothing retained.
  void open() {
    close();
    PathRoots roots;
    roots.applicationSupport = root_ / "support";
    roots.home = root_;
    container_ = std::make_unique<ProviderContainer>(std::vector<ProviderOverride>{
        pathProviderProvider.overrideWithValue(std::make_shared<const PathProvider>(PathProvider::withRoots(roots))),
        rawTranscriptStoreProvider.overrideWithValue(store_),
        chatSessionProvider.overrideWith([this](Ref, const ChatSessionKey&) { return chat_.stream(); }),
    });
    segments_ = container_->listen(chatHistorySegmentsProvider(key_), [](const auto&, const auto&) {});
    memory_ = std::make_unique<ChatWindowMemory>(
        key_, store_, container_->read(chatSessionRetentionProvider),
        container_->read(chatHistorySegmentsProvider(key_).notifier()), [] { return true; },
        [] { return ChatParseContext{}; });
    // What a running app has loaded before any session opens: its database,
    // hosts and the prompts waiting to go out.
    hosts_ = container_->listen(hostsProvider, [](const auto&, const auto&) {});
    container_->read(sendOutboxProvider.notifier());
    settle(loop_);
  }

  // The pipeline's first window of the cached chat.
  std::optional<CachedChatFrame> firstWindow() { return wait(memory_->parseCached(true)); }

  ui::Timeline& makeTimeline() {
    auto tab = std::make_shared<OpenTab>();
    tab->id = "bench-tab";
    tab->hostId = key_.hostId;
    AgentSessionRef session;
    session.agent = key_.agent;
    session.id = "bench";
    session.filePath = key_.filePath;
    tab->agentSession = session;
    timeline_ = std::make_unique<ui::Timeline>(*container_, tab, session, std::map<std::string, WorkViewMode>{},
                                               ui::TimelineCallbacks{}, [] { return AppTheme::light(0xFF4682B4); });
    return *timeline_;
  }

  void deliver(ChatSessionData data) {
    pumpUntil([&] { return chat_.hasListener(); }, std::chrono::seconds(10));
    chat_.add(std::move(data));
  }

  void place(Gtk::Widget& view) { window_.add(view); }

  void close() {
    if (timeline_) window_.remove();
    timeline_.reset();
    memory_.reset();
    segments_ = ProviderSubscription();
    hosts_ = ProviderSubscription();
    container_.reset();
  }

  Gtk::Window& window() { return window_; }

 private:
  EventLoop loop_{std::make_shared<SystemClock>()};
  std::filesystem::path root_;
  std::shared_ptr<RawTranscriptStore> store_;
  ChatSessionKey key_{AgentKind::claude, "$HOME/.claude/projects/bench/chat.jsonl", "bench-host"};
  std::string cacheKey_ = chatCacheKey(key_.agent, key_.filePath, key_.hostId);
  StreamController<ChatSessionData> chat_ = StreamController<ChatSessionData>::broadcast();
  std::unique_ptr<ProviderContainer> container_;
  ProviderSubscription segments_;
  ProviderSubscription hosts_;
  std::unique_ptr<ChatWindowMemory> memory_;
  Gtk::Window window_;
  std::unique_ptr<ui::Timeline> timeline_;
};

bool newestRowPainted(ui::Timeline& timeline) {
  auto* list = timeline.list();
  auto* row = list ? list->builtRow(0) : nullptr;
  return row && row->get_mapped() && row->get_allocated_height() > 0;
}

void BM_TimelineFirstFrameOf100MB(benchmark::State& state) {
  if (!displayReady()) {
    state.SkipWithError("no display");
    return;
  }
  TimelineBench bench;
  if (!bench.seed()) {
    state.SkipWithError("no transcripts under the fixture folder");
    return;
  }
  double pipelineMicros = 0;
  double refresh = 0;
  std::size_t blocks = 0;
  for (auto _ : state) {
    state.PauseTiming();
    bench.open();
    const double pipelineStart = threadCpuMicros();
    auto frame = bench.firstWindow();
    pipelineMicros += threadCpuMicros() - pipelineStart;
    if (!frame) {
      state.ResumeTiming();
      state.SkipWithError("the first window showed nothing");
      break;
    }
    blocks = frame->data.blocks->size();
    ui::Timeline* made = nullptr;
    const auto run = firstPaint(
        bench.window(),
        [&]() -> Gtk::Widget* {
          made = &bench.makeTimeline();
          bench.deliver(frame->data);
          return made;
        },
        [&](Gtk::Widget& view) { bench.place(view); }, [&](Gtk::Widget&) { return made && newestRowPainted(*made); },
        refresh);
    state.SetIterationTime(run.micros / 1e6);
    state.ResumeTiming();
  }
  state.counters["blocks"] = static_cast<double>(blocks);
  state.counters["pipeline_first_window_ms"] =
      benchmark::Counter(pipelineMicros / 1000, benchmark::Counter::kAvgIterations);
  state.counters["refresh_ms"] = refresh / 1000;
}
BENCHMARK(BM_TimelineFirstFrameOf100MB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The first `turns` turns of the recorded files repeated, as one session's
// data.
ChatSessionData firstTurns(std::size_t turns) {
  // The 100 MB chat holds fewer turns than the scroll needs; recorded turns
  // run to tens of KB each, so grow the text until it holds them all.
  ChatSessionData data;
  for (std::size_t bytes = kChatBytes;; bytes += kChatBytes / 4) {
    const std::string text = bytes == kChatBytes ? chatText() : recordedClaudeText(bytes);
    data = parseClaudeTranscript(text, false);
    if (groupTurns(*data.blocks).size() > turns || bytes >= 4 * kChatBytes) break;
  }
  const auto grouped = groupTurns(*data.blocks);
  if (grouped.size() <= turns) return data;
  // Blocks from the turn after the last one kept are dropped.
  const auto& first = grouped[turns];
  const ChatBlockPtr stop = !first.userBlocks.empty()   ? first.userBlocks.front()
                            : !first.workBlocks.empty() ? first.workBlocks.front()
                                                        : first.replyBlocks.front();
  ChatBlocks kept;
  for (const auto& block : *data.blocks) {
    if (block == stop) break;
    kept.push_back(block);
  }
  data.blocks = makeChatBlockList(std::move(kept));
  return data;
}

void BM_TimelineScroll2000Turns(benchmark::State& state) {
  if (!displayReady()) {
    state.SkipWithError("no display");
    return;
  }
  if (chatText().empty()) {
    state.SkipWithError("no transcripts under the fixture folder");
    return;
  }
  static const ChatSessionData data = firstTurns(kScrollTurns);
  TimelineBench bench;
  ScrollRun total;
  bool reachedEnd = false;
  for (auto _ : state) {
    state.PauseTiming();
    bench.open();
    auto& timeline = bench.makeTimeline();
    bench.place(timeline);
    timeline.show_all();
    bench.deliver(data);
    pumpUntil([&] { return newestRowPainted(timeline); });
    auto* list = timeline.list();
    // A reader's fling leaves the newest turn.
    list->setFollowing(false);
    state.ResumeTiming();
    bool done = false;
    std::size_t ticks = 0;
    gint64 previous = 0;
    PaintWatch watch(bench.window(), [&](GdkFrameClock* clock) {
      const gint64 frameTime = gdk_frame_clock_get_frame_time(clock);
      if (previous != 0) total.intervals.push_back(static_cast<double>(frameTime - previous));
      previous = frameTime;
      gint64 refresh = 0, presentation = 0;
      gdk_frame_clock_get_refresh_info(clock, frameTime, &refresh, &presentation);
      total.refreshInterval = static_cast<double>(refresh);
    });
    list->add_tick_callback([&](const Glib::RefPtr<Gdk::FrameClock>&) {
      const auto metrics = list->scrollMetrics();
      if (metrics.offset >= metrics.maxExtent - 0.5) reachedEnd = true;
      if (reachedEnd || ++ticks > kScrollFrames) {
        done = true;
        return false;
      }
      list->scrollBy(400);
      return true;
    });
    // Only a guard: the run ends on its frame count.
    pumpUntil([&] { return done; }, std::chrono::seconds(1800));
    state.PauseTiming();
    bench.close();
    state.ResumeTiming();
  }
  report(state, total);
  state.counters["turns"] = static_cast<double>(groupTurns(*data.blocks).size());
  state.counters["reached_end"] = reachedEnd ? 1 : 0;
}
BENCHMARK(BM_TimelineScroll2000Turns)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace vessa
