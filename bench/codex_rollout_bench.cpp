// Codex rollout parsing on the recorded rollouts repeated to about 50 MB
// (bench/transcript_node_baseline.mjs codex builds the same text for
// a comparison with a plain JSON.parse loop), and on the tail window the chat
// view parses first.

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "domain/chat/codex/codex_rollout_parser.h"
#include "transcript_bench_text.h"

namespace vessa {
namespace {

const std::string& largeRollout() { return transcript_bench::codexText(); }

void BM_CodexRolloutParse50MB(benchmark::State& state) {
  transcript_bench::measureParse(state, largeRollout(),
                                 [](std::string_view text) { return parseCodexRollout(text, false).blocks->size(); });
}
BENCHMARK(BM_CodexRolloutParse50MB)->Unit(benchmark::kMillisecond);

void BM_CodexRolloutParseTailWindow(benchmark::State& state) {
  const std::string_view window = transcript_bench::tailWindow(largeRollout());
  const std::string prefix = transcript_fixtures::segmentPrefix(largeRollout().size() - window.size());
  transcript_bench::measureParse(state, window, [&](std::string_view segment) {
    return parseCodexRolloutSegment(segment, true, std::nullopt, std::nullopt, prefix).data.blocks->size();
  });
}
BENCHMARK(BM_CodexRolloutParseTailWindow)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vessa
