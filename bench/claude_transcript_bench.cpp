// Claude transcript parsing on recorded Claude Code files repeated to about
// 50 MB (bench/transcript_node_baseline.mjs builds the same text for
// a comparison with a plain JSON.parse loop), and on the tail window the chat
// view parses first.

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "domain/chat/claude/claude_transcript_parser.h"
#include "transcript_bench_text.h"

namespace vessa {
namespace {

const std::string& largeTranscript() { return transcript_bench::claudeText(); }

void BM_ClaudeTranscriptParse50MB(benchmark::State& state) {
  transcript_bench::measureParse(state, largeTranscript(), [](std::string_view text) {
    return parseClaudeTranscript(text, false).blocks->size();
  });
}
BENCHMARK(BM_ClaudeTranscriptParse50MB)->Unit(benchmark::kMillisecond);

void BM_ClaudeTranscriptParseTailWindow(benchmark::State& state) {
  transcript_bench::measureParse(state, transcript_bench::tailWindow(largeTranscript()), [](std::string_view window) {
    return parseClaudeTranscriptSegment(window, false, true).data.blocks->size();
  });
}
BENCHMARK(BM_ClaudeTranscriptParseTailWindow)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vessa
