// The markdown source editor's highlighting, without a display:
// - the runs of a 200,000-unit document of recorded replies (goal 16 ms),
//   against cmark-gfm parsing the same text in the same iteration (goal:
//   within 3×; counter `ratio`);
// - one line of 100,000 alternating asterisks and underscores (goal 50 ms);
// - one line of unclosed openers that spends the line's scan budget and is
//   shown plain.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "cmark_gfm_alone.h"
#include "markdown_editor_text.h"

namespace vessa {
namespace {

double medianOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_MarkdownHighlightRecordedReplies(benchmark::State& state) {
  const std::u16string& document = markdown_editor_bench::recordedRepliesDocument();
  if (document.empty()) return state.SkipWithError("no recorded transcripts beside the checkout");
  const std::string utf8 = fromUtf16(document);
  std::vector<double> builds, parses;
  std::size_t segments = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const auto runs = buildMarkdownHighlight(document);
    benchmark::DoNotOptimize(runs.data());
    builds.push_back(millisecondsSince(start));
    segments = runs.size();
    const auto parseStart = std::chrono::steady_clock::now();
    markdown_bench::parseWithCmarkGfmAlone(utf8);
    parses.push_back(millisecondsSince(parseStart));
    state.SetIterationTime(builds.back() / 1000);
  }
  state.counters["units"] = static_cast<double>(document.size());
  state.counters["runs"] = static_cast<double>(segments);
  state.counters["build_ms"] = medianOf(builds);
  state.counters["cmark_ms"] = medianOf(parses);
  state.counters["ratio"] = medianOf(builds) / medianOf(parses);
}
BENCHMARK(BM_MarkdownHighlightRecordedReplies)->UseManualTime()->Unit(benchmark::kMillisecond);

void highlightOneLine(benchmark::State& state, const std::u16string& line) {
  std::size_t segments = 0;
  for (auto _ : state) {
    const auto runs = buildMarkdownHighlight(line);
    benchmark::DoNotOptimize(runs.data());
    segments = runs.size();
  }
  state.counters["units"] = static_cast<double>(line.size());
  state.counters["runs"] = static_cast<double>(segments);
}

void BM_MarkdownHighlightAlternatingMarksLine(benchmark::State& state) {
  std::u16string line;
  for (int i = 0; i < 50'000; ++i) line += u"*_";
  highlightOneLine(state, line);
}
BENCHMARK(BM_MarkdownHighlightAlternatingMarksLine)->Unit(benchmark::kMillisecond);

// Every asterisk opens emphasis that nothing closes, so each attempt scans
// to the line's end until the budget is spent.
void BM_MarkdownHighlightUnclosedOpenersLine(benchmark::State& state) {
  std::u16string line;
  while (line.size() < static_cast<std::size_t>(state.range(0))) line += u"*a ";
  highlightOneLine(state, line);
}
BENCHMARK(BM_MarkdownHighlightUnclosedOpenersLine)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vessa
