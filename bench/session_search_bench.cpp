/*
 * Times parseSessionSearch on one generated output of 50,000 hits, built before the loop so that
 * only parsing is measured.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "domain/session_search/session_search.h"

namespace vessa {
namespace {

constexpr int kHits = 50000;

// What a host prints for a search matching 50,000 transcripts, with
// snippets of the full 180 bytes.
std::string hostOutput() {
  std::string output = "###SEARCH_CODEX_NAMES\n###SEARCH_CODEX_IDS\n";
  for (int i = 0; i < 100; ++i) output += "thread-" + std::to_string(i) + "\n";
  output += "###SEARCH_HITS\n";
  // The whole text is 196 bytes, so substr(0, 180) below cuts off the final "the middle of it" and
  // keeps the word query. The escapes stay as two characters each, a backslash and a letter or
  // quote, as in JSON text.
  const std::string snippet =
      std::string(120, 'a') + " \\\"quoted\\\" text\\nwith  escapes\\tand the query somewhere in the middle of it";
  for (int i = 0; i < kHits; ++i) {
    output += "/home/user/.claude/projects/-w-app/" + std::to_string(100000 + i) + ".jsonl\t" +
              std::to_string(i * 97) + "\t" + std::to_string(i * 90) + "\t" + std::to_string(i * 200 + 4096) + "\t" +
              snippet.substr(0, 180) + "\n";
  }
  return output + "__SEARCH_OK__\n";
}

// Goal: under 200 ms per parse.
void BM_ParseSessionSearch50kHits(benchmark::State& state) {
  const std::string output = hostOutput();
  for (auto _ : state) {
    SessionSearchResults results = parseSessionSearch(output, "query");
    benchmark::DoNotOptimize(results);
  }
  state.SetItemsProcessed(state.iterations() * kHits);
}
BENCHMARK(BM_ParseSessionSearch50kHits)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vessa
