// Codex, Grok, Pi and Antigravity discovery on a generated host: each
// listing's time and the processes it starts, beside the Claude listing and
// `find -printf` anchor of discovery_bench. 200 sessions per agent always
// run, so the quick smoke run of the benchmarks stays within seconds;
// VESSA_AGENT_DISCOVERY_FULL=1 adds the 5,000-session host.

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "core/base/instant.h"
#include "core/io/shell_quote.h"
#include "domain/discovery_antigravity/antigravity_session_discovery.h"
#include "domain/discovery_codex/codex_rollout_files.h"
#include "domain/discovery_grok/grok_session_discovery.h"
#include "domain/discovery_pi/pi_session_discovery.h"
#include "support/antigravity_home_fixture.h"
#include "support/codex_home_fixture.h"
#include "support/grok_home_fixture.h"
#include "support/host_script_harness.h"
#include "support/pi_home_fixture.h"

namespace vessa {
namespace {

constexpr int kSmallHost = 200;
constexpr int kFullHost = 5000;
// Base modification time. Codex, Pi and Antigravity files of session i get kMtime + i, so their
// times differ and do not depend on when the benchmark runs.
constexpr long long kMtime = 1772366400;
// The space is deliberate work for the listings: it has to survive shell quoting, and it appears
// as %20 in the Antigravity file below.
const std::string kProject = "/work/bench project";

// Pads the number to twelve digits to keep the UUID shape: 7 gives
// 0a1b2c3d-0000-4000-8000-000000000007. Equal numbers give equal ids, so all four agents share the
// same set of ids.
std::string idOf(int number) {
  char id[64];
  std::snprintf(id, sizeof id, "0a1b2c3d-0000-4000-8000-%012d", number);
  return id;
}

// Owns a temporary directory holding the same number of sessions for each of the four agents. The
// destructor deletes the whole tree, so nothing may use the host's files after this object is
// gone.
struct GeneratedAgentHost {
  std::filesystem::path root;
  std::unique_ptr<test::FakeAgentHost> host;

  explicit GeneratedAgentHost(int sessions) {
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/vessa-agent-discovery-bench-XXXXXX";
    root = mkdtemp(pattern);
    host = std::make_unique<test::FakeAgentHost>(root, test::defaultHostToolsWith({"python3"}));
    std::vector<test::GrokSession> grok;
    for (int i = 0; i < sessions; ++i) {
      const std::string id = idOf(i);
      const test::CodexThread thread{.id = id, .cwd = kProject};
      // The id ends the file name, which keeps the rollouts apart although they all share one day
      // folder and one time stamp in the name.
      host->writeFile(".codex/sessions/2026/03/01/rollout-2026-03-01T10-00-00-" + id + ".jsonl",
                      test::codexRollout(thread), kMtime + i);
      grok.push_back({.id = id, .cwd = kProject, .title = "Grok " + std::to_string(i)});
      test::writePiSession(*host, {".pi/agent/sessions/p/" + id + ".jsonl", id, kProject}, kMtime + i);
      // An Antigravity conversation is two files under the same id: a transcript below brain and a
      // .db below conversations. The .db is plain text here, holding just the project's file URI,
      // so it is not a real database.
      const std::string agy = ".gemini/antigravity-cli/";
      host->writeFile(agy + "brain/" + id + "/.system_generated/logs/transcript_full.jsonl",
                      R"({"step_index":1,"type":"USER_INPUT","content":"<USER_REQUEST>Work</USER_REQUEST>"})" "\n",
                      kMtime + i);
      host->writeFile(agy + "conversations/" + id + ".db", "file:///work/bench%20project\n", kMtime + i);
    }
    // Grok sessions are gathered in the loop and written in one call, into the folder named after
    // the project. They are given the plain kMtime, without the per-session offset of the other
    // agents.
    test::writeGrokSessions(*host, grokSessionDirectoryName(kProject), grok, kMtime);
  }
  ~GeneratedAgentHost() { std::filesystem::remove_all(root); }
};

// Generated once per size and kept for every benchmark of the run.
GeneratedAgentHost& generated(int sessions) {
  // The static map lives until the program exits, and its destruction then removes the generated
  // trees. If a constructor throws, the entry stays null and the next call for that size tries
  // again.
  static std::map<int, std::unique_ptr<GeneratedAgentHost>> hosts;
  auto& host = hosts[sessions];
  if (!host) host = std::make_unique<GeneratedAgentHost>(sessions);
  return *host;
}

// Unset, empty and "0" all mean no. Any other text means yes, including "false".
bool fullHostRequested() {
  const char* full = std::getenv("VESSA_AGENT_DISCOVERY_FULL");
  return full != nullptr && *full != '\0' && std::string_view(full) != "0";
}

// The time is the script and the parse of its output together; the
// parse's share is told apart as parse_ms.
template <class Parse>
void runListing(benchmark::State& state, const std::string& script, Parse parse) {
  // Fetched before the timed loop, so writing the files on first use of a size does not count
  // towards the listing's time.
  auto& generatedHost = generated(static_cast<int>(state.range(0)));
  std::size_t found = 0;
  std::chrono::steady_clock::duration parsing{};
  // Each iteration runs the script anew and parses its fresh output. The inner clock covers the
  // parse alone, and found keeps the count of the last iteration.
  for (auto _ : state) {
    const std::string output = generatedHost.host->run(test::HostShell::dash, script).output;
    const auto parseStart = std::chrono::steady_clock::now();
    found = parse(output);
    parsing += std::chrono::steady_clock::now() - parseStart;
  }
  state.counters["sessions"] = static_cast<double>(found);
  // kAvgIterations divides the sum by the iteration count: 30 ms of parsing over 10 iterations is
  // reported as 3.
  state.counters["parse_ms"] = benchmark::Counter(std::chrono::duration<double, std::milli>(parsing).count(),
                                                  benchmark::Counter::kAvgIterations);
  // Counted after the timed loop, so whatever the counting costs stays out of the measured time.
  state.counters["processes"] = test::countProcessStarts(*generatedHost.host, test::HostShell::dash, script);
}

void BM_CodexRolloutScan(benchmark::State& state) {
  runListing(state, codexScanDiscoveryCommand({}), [](const std::string& output) {
    return parseCodexScanDiscovery(output, kProject, {}).size();
  });
}

void BM_GrokDiscovery(benchmark::State& state) {
  // A fixed moment one hour after the Grok sessions' base time, instead of the real clock, so the
  // age the parser sees is the same on each run.
  const Instant now = Instant::fromSecondsSinceEpoch(kMtime + 3600);
  runListing(state, grokDiscoveryCommand(kProject), [now](const std::string& output) {
    const auto found = parseGrokDiscovery(output, kProject, {}, now);
    // A failed parse counts as 0 sessions and does not stop the benchmark, so check the sessions
    // counter before trusting a time. The Pi and Antigravity listings do the same.
    return found ? found->refs.size() : 0;
  });
}

void BM_PiListing(benchmark::State& state) {
  runListing(state, piListingCommand({}, {}, kProject), [](const std::string& output) {
    const auto files = parsePiListing(output, kProject, {});
    return files ? files->size() : 0;
  });
}

void BM_AntigravityListing(benchmark::State& state) {
  runListing(state, antigravityListingCommand(kProject, {}), [](const std::string& output) {
    const auto files = parseAntigravityListing(output);
    return files ? files->size() : 0;
  });
}

// One `find -printf` over an agent's own tree: the floor its listing pays,
// since the trees differ in depth (a folder a Grok session, three an
// Antigravity conversation, one folder for all Pi files).
void findPrintfOver(benchmark::State& state, const std::string& tree) {
  auto& generatedHost = generated(static_cast<int>(state.range(0)));
  // $HOME stays outside the quoted tree so that the shell expands it. The doubled backslashes
  // leave \t and \n in the script for find itself to turn into a tab and a line end.
  const std::string script = "find \"$HOME\"/" + shellQuote(tree) + " -type f -printf '%T@\\t%s\\t%p\\n'";
  std::size_t bytes = 0;
  for (auto _ : state) bytes = generatedHost.host->run(test::HostShell::dash, script).output.size();
  state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_FindPrintfCodexTree(benchmark::State& state) { findPrintfOver(state, ".codex/sessions"); }
void BM_FindPrintfGrokTree(benchmark::State& state) { findPrintfOver(state, ".grok/sessions"); }
void BM_FindPrintfPiTree(benchmark::State& state) { findPrintfOver(state, ".pi/agent/sessions"); }
void BM_FindPrintfAntigravityTree(benchmark::State& state) { findPrintfOver(state, ".gemini/antigravity-cli"); }

// Registers during static initialisation, before main runs the benchmarks, because the list of
// sizes depends on an environment variable and cannot be fixed in a macro. Nothing reads the bool;
// it exists to make the lambda run. A new listing has to be added to this table to be run at all.
[[maybe_unused]] const bool kListingsRegistered = [] {
  for (const auto& [name, function] : {std::pair{"BM_CodexRolloutScan", &BM_CodexRolloutScan},
                                       std::pair{"BM_GrokDiscovery", &BM_GrokDiscovery},
                                       std::pair{"BM_PiListing", &BM_PiListing},
                                       std::pair{"BM_AntigravityListing", &BM_AntigravityListing},
                                       std::pair{"BM_FindPrintfCodexTree", &BM_FindPrintfCodexTree},
                                       std::pair{"BM_FindPrintfGrokTree", &BM_FindPrintfGrokTree},
                                       std::pair{"BM_FindPrintfPiTree", &BM_FindPrintfPiTree},
                                       std::pair{"BM_FindPrintfAntigravityTree", &BM_FindPrintfAntigravityTree}}) {
    auto* listing = benchmark::RegisterBenchmark(name, function)
                        ->ArgName("sessions")
                        ->Arg(kSmallHost)
                        ->Unit(benchmark::kMillisecond)
                        ->UseRealTime();
    // A second Arg adds a second run of the same benchmark, so each listing is then reported at
    // 200 and at 5000 sessions.
    if (fullHostRequested()) listing->Arg(kFullHost);
  }
  return true;
}();

}  // namespace
}  // namespace vessa
