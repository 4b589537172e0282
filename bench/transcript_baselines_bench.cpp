// The transcript parsers against two yardsticks on the same ~50 MB of
// recorded lines, in one run: simdjson's DOM parse of each line (the
// decoding alone, in C++) and Node's JSON.parse of each line
// (bench/transcript_node_baseline.mjs, when node is on the PATH). The
// counters say how fast the parser goes as a share of each.

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "domain/chat/claude/claude_transcript_parser.h"
#include "domain/chat/codex/codex_rollout_parser.h"
#include "transcript_bench_text.h"

namespace vessa {
namespace {

using Clock = std::chrono::steady_clock;

double secondsOf(Clock::duration elapsed) { return std::chrono::duration<double>(elapsed).count(); }

// Every line decoded into a DOM and nothing else; parsed where it lies when
// simdjson may read past its end, as the parsers do.
std::size_t domParseLines(simdjson::dom::parser& parser, std::string_view text) {
  std::size_t decoded = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const bool roomAfter = text.size() - start >= end - start + simdjson::SIMDJSON_PADDING;
    simdjson::dom::element element;
    if (end > start && parser.parse(text.data() + start, end - start, !roomAfter).get(element) == simdjson::SUCCESS) {
      ++decoded;
    }
    start = end + 1;
  }
  return decoded;
}

// Seconds Node's JSON.parse loop takes over the same text (its best of
// `rounds`), once per agent and run; none without node.
std::optional<double> nodeSeconds(std::string_view agent) {
  static std::map<std::string, std::optional<double>> measured;
  if (const auto found = measured.find(std::string(agent)); found != measured.end()) return found->second;
  const std::string command = "node '" + (transcript_bench::sourceDir() / "bench" / "transcript_node_baseline.mjs").string() +
                              "' " + std::string(agent) + " '" + transcript_bench::fixturesDir().string() +
                              "' 1 2>/dev/null";
  std::optional<double> seconds;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    std::string output;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    // "..., best of 1: 165 ms, ..."
    if (pclose(pipe) == 0) {
      const std::size_t at = output.find(": ");
      if (at != std::string::npos) seconds = std::stod(output.substr(at + 2)) / 1000.0;
    }
  }
  measured.emplace(std::string(agent), seconds);
  return seconds;
}

// Each iteration times the parser, then the DOM loop; the iteration time is
// the parser's.
template <class Parse>
void compareWithBaselines(benchmark::State& state, std::string_view agent, std::string_view text, Parse parse) {
  if (text.empty()) {
    state.SkipWithError("no transcripts under the fixture folder");
    return;
  }
  simdjson::dom::parser parser;
  double parserSeconds = 0;
  double domSeconds = 0;
  for (auto _ : state) {
    const auto parseStart = Clock::now();
    benchmark::DoNotOptimize(parse(text));
    const auto domStart = Clock::now();
    benchmark::DoNotOptimize(domParseLines(parser, text));
    const auto domEnd = Clock::now();
    parserSeconds += secondsOf(domStart - parseStart);
    domSeconds += secondsOf(domEnd - domStart);
    state.SetIterationTime(secondsOf(domStart - parseStart));
  }
  const double megabytes = static_cast<double>(text.size()) / 1e6;
  const double iterations = static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["dom_MBps"] = megabytes * iterations / domSeconds;
  state.counters["vs_simdjson_dom"] = domSeconds / parserSeconds;
  if (const auto node = nodeSeconds(agent)) {
    state.counters["node_MBps"] = megabytes / *node;
    state.counters["vs_node"] = *node * iterations / parserSeconds;
  }
}

void BM_ClaudeTranscriptVersusBaselines(benchmark::State& state) {
  compareWithBaselines(state, "claude", transcript_bench::claudeText(),
                       [](std::string_view text) { return parseClaudeTranscript(text, false).blocks->size(); });
}
BENCHMARK(BM_ClaudeTranscriptVersusBaselines)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_CodexRolloutVersusBaselines(benchmark::State& state) {
  compareWithBaselines(state, "codex", transcript_bench::codexText(),
                       [](std::string_view text) { return parseCodexRollout(text, false).blocks->size(); });
}
BENCHMARK(BM_CodexRolloutVersusBaselines)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
}  // namespace vessa
