// Claude Code discovery on a generated host: the listing script over 5,000
// transcripts beside one `find -printf` over the same tree (the floor any
// listing pays), and the fetch of one changed 30 MB transcript.

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/base/instant.h"
#include "domain/discovery_claude/claude_session_discovery.h"
#include "support/host_script_harness.h"

namespace vessa {
namespace {

constexpr int kTranscripts = 5000;
// Seconds since the epoch. Listed transcript i gets kMtime + i, so the times are distinct and span
// 4,999 seconds.
constexpr long long kMtime = 1772366400;
// The generated directory, the listing script and the find anchor all derive their path from this
// one value, so they look at the same 5,000 files.
const std::string kProject = "/work/bench project";

// Owns the temporary tree: the constructor fills it and the destructor deletes everything under
// root.
struct GeneratedHost {
  std::filesystem::path root;
  std::unique_ptr<test::FakeAgentHost> host;
  std::filesystem::path bigTranscript;

  GeneratedHost() {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/vessa-discovery-bench-XXXXXX";
    root = mkdtemp(pattern);
    host = std::make_unique<test::FakeAgentHost>(root);
    const std::string dir = ".claude/projects/" + claudeProjectDirName(kProject) + "/";
    const std::string line =
        R"({"type":"user","timestamp":"2026-03-01T11:00:00Z","message":{"role":"user","content":"Hello"}})" "\n";
    for (int i = 0; i < kTranscripts; ++i) {
      char id[64];
      // For i = 42 this gives 0a1b2c3d-0000-4000-8000-000000000042: 36 characters and a NUL,
      // within the 64.
      std::snprintf(id, sizeof id, "0a1b2c3d-0000-4000-8000-%012d", i);
      host->writeFile(dir + id + ".jsonl", line, kMtime + i);
    }
    std::string big;
    // Appending stops at the first pair of lines that reaches 30 MiB, overshooting by less than 1
    // KiB, so 31 MiB avoids reallocating on the way.
    big.reserve(31 * 1024 * 1024);
    const std::string reply =
        R"({"type":"assistant","timestamp":"2026-03-01T11:01:00Z","message":{"id":"m","role":"assistant","model":"x",)"
        R"("stop_reason":"end_turn","content":[{"type":"text","text":")" + std::string(400, 'w') + R"("}]}})" "\n";
    while (big.size() < 30u * 1024 * 1024) big += line + reply;
    // Kept in a project directory of its own, so that neither the listing nor the find anchor
    // counts it.
    bigTranscript = host->writeFile(".claude/projects/big/0a1b2c3d-ffff-4000-8000-000000000000.jsonl", big, kMtime);
  }
  ~GeneratedHost() { std::filesystem::remove_all(root); }
};

// Built on the first call and shared by the benchmarks, which call it before their timed loops, so
// writing the files is paid once per process and not measured.
GeneratedHost& generated() {
  static GeneratedHost host;
  return host;
}

void BM_ClaudeListing5000(benchmark::State& state) {
  auto& generatedHost = generated();
  const std::string script = claudeListingCommand(kProject, {}, {});
  std::size_t listed = 0;
  for (auto _ : state) {
    const auto files = parseClaudeListing(generatedHost.host->run(test::HostShell::dash, script).output);
    // Output that does not parse counts as 0 files and so fails the check after the loop.
    listed = files ? files->size() : 0;
  }
  if (listed != kTranscripts) state.SkipWithError("the listing missed transcripts");
  state.counters["files"] = static_cast<double>(listed);
  state.counters["processes"] = test::countProcessStarts(*generatedHost.host, test::HostShell::dash, script);
}
// The script runs in child processes, whose CPU time the default clock would leave out, so wall
// time is used.
BENCHMARK(BM_ClaudeListing5000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FindPrintfAnchor5000(benchmark::State& state) {
  auto& generatedHost = generated();
  const std::string script = "find \"$HOME/.claude/projects/" + claudeProjectDirName(kProject) +
                             "\" -maxdepth 1 -type f -name '*.jsonl' -printf '%T@\\t%s\\t%p\\n'";
  std::size_t bytes = 0;
  for (auto _ : state) bytes = generatedHost.host->run(test::HostShell::dash, script).output.size();
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["processes"] = test::countProcessStarts(*generatedHost.host, test::HostShell::dash, script);
}
BENCHMARK(BM_FindPrintfAnchor5000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ClaudeFetchChanged30MB(benchmark::State& state) {
  auto& generatedHost = generated();
  const auto size = static_cast<std::int64_t>(std::filesystem::file_size(generatedHost.bigTranscript));
  const std::string script = claudeFetchSessionsCommand({{.path = generatedHost.bigTranscript.string(), .size = size}});
  // A fixed time one hour after the transcript's mtime, so the parse does not depend on when the
  // benchmark runs.
  const Instant now = Instant::fromSecondsSinceEpoch(kMtime + 3600);
  std::size_t outputBytes = 0;
  for (auto _ : state) {
    const std::string output = generatedHost.host->run(test::HostShell::dash, script).output;
    outputBytes = output.size();
    // Parsing is inside the timed loop: the figure covers the script and the reading of its
    // output.
    benchmark::DoNotOptimize(parseClaudeDiscovery(output, now));
  }
  state.counters["outputBytes"] = static_cast<double>(outputBytes);
}
BENCHMARK(BM_ClaudeFetchChanged30MB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vessa
