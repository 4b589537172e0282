// Link detection over a full 200x60 screen of agent output, dense with
// paths, addresses, slash words and box borders; goal at most 2 ms per
// screen. Anchor: building the same screen's snapshot from its strings.
#include <benchmark/benchmark.h>

#include <set>
#include <string>
#include <vector>

#include "domain/terminal/terminal_links.h"
#include "support/terminal_screen_rows.h"

namespace vessa {
namespace {

constexpr int kColumns = 200;
constexpr int kRows = 60;

// `text` padded with spaces so that `tail` ends in the last column.
std::string endingAtEdge(const std::string& text, const std::string& tail, int width) {
  const int gap = width - static_cast<int>(text.size()) - static_cast<int>(tail.size());
  return text + std::string(static_cast<std::size_t>(std::max(gap, 1)), ' ') + tail;
}

// Box rows are "│ " + content + " │"; the bar takes three bytes and one column.
std::string boxed(const std::string& content) {
  const int inner = kColumns - 4;
  std::string padded = content.substr(0, static_cast<std::size_t>(inner));
  padded.resize(static_cast<std::size_t>(inner), ' ');
  return "│ " + padded + " │";
}

std::vector<ScreenRow> denseScreen() {
  std::vector<ScreenRow> rows;
  for (int i = 0; rows.size() < kRows; ++i) {
    const std::string n = std::to_string(i);
    rows.push_back({boxed("edited src/app/module_" + n + "/view_" + n + ".tsx:" + n + " see https://example.com/docs/" +
                          n + "?tab=api then run /deploy or /help and /mcp:list, notes in ~/notes/todo_" + n +
                          ".md and ./scripts/build.sh:12")});
    rows.push_back({boxed("│ nested │ /a/b/c_" + n + " lib/main.dart:42:7 (docs.example.org/x) `/review` " +
                          "tests/unit/spec_" + n + ".py:7 http://127.0.0.1:8080/health?probe=" + n)});
    rows.push_back({endingAtEdge("Fetched " + n + " pages from", "https://example.com/very/long/path/that/wraps/", kColumns)});
    rows.push_back({"segment_" + n + "/index.html?from=terminal ok, then wrote ./out/report_" + n +
                    ".json and packages/core/src/lib_" + n + ".rs:88 with /compact next"});
    rows.push_back({endingAtEdge("Reading", "/home/user/project/packages/core/src/", kColumns)});
    rows.push_back({"deeply/nested/module_" + n + ".ts:300 done; type /help for more, see www.example.org/faq or " +
                    "README.md, CHANGELOG.md and src/x.ts:1 src/y.ts:2 src/z.ts:3"});
  }
  rows.resize(kRows);
  return rows;
}

const std::set<std::string>& agentCommands() {
  static const std::set<std::string> commands = {"/help", "/compact", "/review", "/clear", "/model", "/init"};
  return commands;
}

void BM_TerminalLinkDetection(benchmark::State& state) {
  const TerminalLinkSnapshot snapshot = screenSnapshotOf(denseScreen(), kColumns);
  std::size_t links = 0;
  for (auto _ : state) {
    const std::vector<TerminalLink> found = detectTerminalLinks(snapshot, agentCommands());
    links = found.size();
    benchmark::DoNotOptimize(found.data());
  }
  state.counters["links"] = static_cast<double>(links);
}
BENCHMARK(BM_TerminalLinkDetection)->Unit(benchmark::kMicrosecond);

void BM_TerminalLinkSnapshotFromStrings(benchmark::State& state) {
  const std::vector<ScreenRow> rows = denseScreen();
  for (auto _ : state) {
    const TerminalLinkSnapshot snapshot = screenSnapshotOf(rows, kColumns);
    benchmark::DoNotOptimize(snapshot.rows.data());
  }
}
BENCHMARK(BM_TerminalLinkSnapshotFromStrings)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vessa
