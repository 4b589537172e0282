#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "domain/timeline/turn_segments.h"
#include "l10n/gen/app_localizations.h"
#include "state/work_runs/work_summary_texts.h"

namespace vessa {
namespace {

// A long session as the timeline rebuilds it: turns of a prompt, a dozen
// tool calls of mixed kinds with notes between them, and a reply; every
// third turn has no prompt and continues the previous one.
ChatBlocks longSession(int turns) {
  static constexpr ToolKind kinds[] = {ToolKind::shell, ToolKind::fileRead, ToolKind::fileEdit, ToolKind::mcp,
                                       ToolKind::fileSearch};
  ChatBlocks blocks;
  for (int turn = 0; turn < turns; ++turn) {
    const std::string prefix = "t" + std::to_string(turn) + "-";
    if (turn % 3 != 2) blocks.push_back(std::make_shared<UserTextBlock>(prefix + "u", std::nullopt, "go on"));
    for (int call = 0; call < 12; ++call) {
      const ToolKind kind = kinds[call % 5];
      auto block = std::make_shared<ToolCallBlock>(prefix + std::to_string(call), std::nullopt,
                                                   kind == ToolKind::mcp ? "mcp__srv__query" : "Tool", kind, "title");
      block->status = ToolStatus::success;
      if (kind == ToolKind::shell) block->command = call % 2 ? "codex exec 'check'" : "make test";
      blocks.push_back(std::move(block));
      if (call % 4 == 3) {
        auto note = std::make_shared<AssistantTextBlock>(prefix + "n" + std::to_string(call), std::nullopt, "next");
        note->isCommentary = true;
        blocks.push_back(std::move(note));
      }
    }
    if (turn % 3 != 1) blocks.push_back(std::make_shared<AssistantTextBlock>(prefix + "a", std::nullopt, "done"));
  }
  return blocks;
}

// Grouping and the work facts run on every timeline build of the session.
void BM_TurnSegmentsAndWorkFacts(benchmark::State& state) {
  const ChatBlocks blocks = longSession(static_cast<int>(state.range(0)));
  const auto english = lookupAppLocalizations(AppLocale{"en"});
  const WorkSummaryTexts texts = workSummaryTextsOf(*english);
  for (auto _ : state) {
    const auto turns = groupTurns(blocks);
    const auto segments = groupTurnSegments(turns);
    benchmark::DoNotOptimize(buildSegmentWorkFacts(segments, texts));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(blocks.size()));
}
BENCHMARK(BM_TurnSegmentsAndWorkFacts)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vessa
