/*
 * Times assembleTimelineItems on a made-up chat of 200 or 2000 turns, first with an empty
 * TimelineTurnMemory for every build, then with one that an earlier build has filled. Both take
 * their chat and English texts from benchInputs before timing starts, so the gap between them
 * shows what the memory saves.
 */
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "l10n/gen/app_localizations.h"
#include "state/timeline/timeline_items.h"
#include "state/work_runs/work_summary_texts.h"
#include "support/work_blocks.h"

namespace vessa {
namespace {

// A long session: each turn a prompt, six calls of two kinds and a reply.
std::shared_ptr<const ChatSessionData> longChat(int turns) {
  ChatBlocks blocks;
  // Prompt, six calls and reply make eight blocks, so 200 turns give 1600.
  blocks.reserve(static_cast<std::size_t>(turns) * 8);
  for (int turn = 0; turn < turns; ++turn) {
    const std::string id = "t" + std::to_string(turn);
    blocks.push_back(test::promptBlock(id));
    for (int call = 0; call < 6; ++call) {
      // Calls 0 and 3 are edits; 1, 2, 4 and 5 are reads.
      const ToolKind kind = call % 3 == 0 ? ToolKind::fileEdit : ToolKind::fileRead;
      blocks.push_back(test::toolCall(id + "-c" + std::to_string(call), kind, "Read"));
    }
    blocks.push_back(test::replyBlock(id + "-r"));
  }
  ChatSessionData data;
  data.sessionId = "bench";
  data.blocks = makeChatBlockList(std::move(blocks));
  return std::make_shared<const ChatSessionData>(std::move(data));
}

TimelineAssemblyInputs benchInputs(int turns) {
  // Looked up on the first call and kept, so later runs reuse it.
  static const auto english = lookupAppLocalizations(AppLocale{"en"});
  TimelineAssemblyInputs inputs;
  inputs.data = longChat(turns);
  inputs.texts = workSummaryTextsOf(*english);
  return inputs;
}

// Opening a session: no turn has a remembered layout yet.
void BM_TimelineItemsFirstBuild(benchmark::State& state) {
  const auto inputs = benchInputs(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // Must stay inside the loop: declared outside, it would be filled from the second iteration
    // on.
    TimelineTurnMemory memory;
    benchmark::DoNotOptimize(assembleTimelineItems(inputs, memory));
  }
}
BENCHMARK(BM_TimelineItemsFirstBuild)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

// A build while the agent streams: every layout is remembered.
void BM_TimelineItemsRebuild(benchmark::State& state) {
  const auto inputs = benchInputs(static_cast<int>(state.range(0)));
  TimelineTurnMemory memory;
  // Untimed build that fills the memory; the same unchanged inputs then go into every timed one.
  assembleTimelineItems(inputs, memory);
  for (auto _ : state) benchmark::DoNotOptimize(assembleTimelineItems(inputs, memory));
}
BENCHMARK(BM_TimelineItemsRebuild)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vessa
