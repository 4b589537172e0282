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

// Stable row ids and call pairing come from the payload's "id" and
// "call_id": made unique per repetition, every row is new to the parse and
// every output meets its own call.
const std::string& largeRollout() {
  static const std::string text = transcript_bench::repeatedText(
      transcript_bench::filesLargestFirst("codex", [](std::string_view) { return true; }),
      {"\"id\":\"", "\"call_id\":\""});
  return text;
}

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
