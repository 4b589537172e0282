// The picker's application search: building the index over a host's names
// and answering every keystroke over all of them, against a plain
// case-folded substring search over the same normalised names.
// Goals: building at most 50 ms, a keystroke at most 2 ms and within 4x
// the plain search.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

#include "bench_timing.h"
#include "domain/virtual_display/app_search_index.h"

namespace vessa {
namespace {

constexpr std::size_t kAppNames = 2000;
// Ten letters, so one round of typing searches ten prefixes, from "z" up to the whole word.
constexpr std::string_view kTypedAppQuery = "zhongwenyi";
constexpr int kTypingRounds = 200;

// Two thirds Latin names, one third Chinese names of two to five common
// characters, some with a Latin part, as a Chinese user's Mac lists them.
std::vector<std::string> appNamesOfHost() {
  const std::vector<std::string> words = {"Photo", "Final",   "Cut",     "Pro",     "Studio", "Music",
                                          "Xcode", "Safari",  "Code",    "Mail",    "Notes",  "Preview",
                                          "Logic", "Keynote", "Numbers", "Pages",   "Disk",   "Utility",
                                          "Chess", "Books",   "Maps",    "Terminal"};
  const std::vector<std::string> characters = {
      "微", "信", "钉", "中", "文", "输", "入", "法", "网", "易", "云", "音", "乐", "腾", "讯", "会",
      "议", "百", "度", "地", "图", "阿", "里", "旺", "淘", "宝", "支", "付", "飞", "书", "爱", "奇",
      "艺", "优", "酷", "重", "庆", "银", "行", "影", "视", "剪", "辑", "助", "手", "管", "家", "词"};
  std::vector<std::string> names;
  names.reserve(kAppNames);
  std::uint32_t seed = 12345;
  // A small generator with a fixed seed, so each run searches the same names and timings stay
  // comparable. Unsigned overflow wraps by definition. The shift drops the lowest bits, which
  // repeat after short cycles in this kind of generator.
  const auto next = [&seed](std::size_t bound) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<std::size_t>(seed >> 8) % bound;
  };
  for (std::size_t i = 0; names.size() < kAppNames; ++i) {
    std::string name;
    // Indexes 2, 5, 8 and so on become Chinese names, 666 of the 2000. next(4) yields 0 to 3,
    // hence two to five characters, and about one in five gets the Latin part.
    if (i % 3 == 2) {
      const std::size_t length = 2 + next(4);
      for (std::size_t c = 0; c < length; ++c) name += characters[next(characters.size())];
      if (next(5) == 0) name += " Pro";
    } else {
      const std::size_t length = 1 + next(3);
      for (std::size_t w = 0; w < length; ++w) name += (w == 0 ? "" : " ") + words[next(words.size())];
    }
    // The index makes each name unique even when the same words are drawn twice.
    name += " " + std::to_string(i);
    names.push_back(std::move(name));
  }
  return names;
}

// Needs at least one value, as does the percentile below.
double meanOfSearchTimes(const std::vector<double>& values) {
  return std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}

// Takes its own copy because it sorts, leaving the caller's samples in the order they were
// measured. With 2000 samples it returns index 1900 of the sorted values; the min keeps the index
// within range.
double p95OfSearchTimes(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, values.size() * 95 / 100)];
}

void BM_AppSearchKeystrokes(benchmark::State& state) {
  const auto names = appNamesOfHost();
  double firstBuild = 0;
  std::vector<double> builds;
  std::vector<double> searched;
  std::vector<double> plain;
  std::vector<double> byName;
  std::vector<double> unprepared;
  std::size_t found = 0;
  for (auto _ : state) {
    // The first build in the process also compiles ICU's conversion rules.
    auto started = std::chrono::steady_clock::now();
    // This index, timed once, answers all searches below. The twenty rebuilt later are timed for
    // the median and then dropped.
    AppSearchIndex index(names);
    firstBuild = millisecondsSince(started);
    for (int round = 0; round < 20; ++round) {
      started = std::chrono::steady_clock::now();
      AppSearchIndex rebuilt(names);
      builds.push_back(millisecondsSince(started));
      benchmark::DoNotOptimize(rebuilt);
    }

    // The plain search gets its names normalised ahead and outside any timer, just as the index is
    // built ahead, so both sides are charged for the keystroke alone.
    std::vector<std::string> normalized;
    normalized.reserve(names.size());
    for (const auto& name : names) normalized.push_back(normalizeAppSearchText(name));

    for (int round = 0; round < kTypingRounds; ++round) {
      for (std::size_t typed = 1; typed <= kTypedAppQuery.size(); ++typed) {
        const auto prefix = kTypedAppQuery.substr(0, typed);

        started = std::chrono::steady_clock::now();
        // Preparing the query is inside the timer, matching the plain search, which also
        // normalises its needle inside its own. Moving either one out would skew the ratio.
        const AppSearchQuery query(prefix);
        const auto matched = index.matchesEach(query);
        searched.push_back(millisecondsSince(started));
        // Hits are added up after the clock has been read. The sum mixes all the search methods
        // and has no meaning of its own; it keeps the results in use so the compiler cannot drop
        // the searches.
        found += static_cast<std::size_t>(std::count(matched.begin(), matched.end(), true));

        started = std::chrono::steady_clock::now();
        const std::string needle = normalizeAppSearchText(prefix);
        std::size_t plainHits = 0;
        for (const auto& name : normalized) plainHits += name.find(needle) != std::string::npos ? 1 : 0;
        plain.push_back(millisecondsSince(started));
        found += plainHits;

        // The name-by-name variants run in every tenth round: 20 of the 200 rounds, so 200 samples
        // each against 2000 for the index and the plain search.
        if (round % 10 == 0) {
          started = std::chrono::steady_clock::now();
          std::size_t byNameHits = 0;
          for (const auto& name : names) byNameHits += index.matches(name, query) ? 1 : 0;
          byName.push_back(millisecondsSince(started));
          started = std::chrono::steady_clock::now();
          std::size_t rawHits = 0;
          // Passes the raw prefix where the loop above passes the prepared query; the gap between
          // the two timings is the price of preparing it for each name.
          for (const auto& name : names) rawHits += index.matches(name, prefix) ? 1 : 0;
          unprepared.push_back(millisecondsSince(started));
          found += byNameHits + rawHits;
        }
      }
    }
  }
  benchmark::DoNotOptimize(found);
  state.counters["first_build_ms"] = firstBuild;
  state.counters["build_ms"] = median(builds);
  state.counters["keystroke_mean_ms"] = meanOfSearchTimes(searched);
  state.counters["keystroke_p95_ms"] = p95OfSearchTimes(searched);
  state.counters["anchor_mean_ms"] = meanOfSearchTimes(plain);
  state.counters["anchor_p95_ms"] = p95OfSearchTimes(plain);
  // Both means cover the same 2000 keystrokes, so this equals the ratio of the total times. Below
  // 1 the index is faster than the plain search.
  state.counters["ratio_to_anchor"] = meanOfSearchTimes(searched) / meanOfSearchTimes(plain);
  // The same keystrokes asked name by name, with the query normalised once
  // and then again for every name.
  state.counters["by_name_keystroke_mean_ms"] = meanOfSearchTimes(byName);
  state.counters["unprepared_keystroke_mean_ms"] = meanOfSearchTimes(unprepared);
}
// One iteration, since the body repeats its own work and a second pass would overwrite
// first_build_ms with a build that finds ICU already warmed up. The benchmark's own time covers
// the whole body; the counters hold the useful figures.
BENCHMARK(BM_AppSearchKeystrokes)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vessa
