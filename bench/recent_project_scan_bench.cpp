// The recent-project scan of a HOME where every agent CLI has worked: 20,000
// Claude history lines, a Codex thread database without an activity column
// (so the 500 rollouts are listed and the newest 300 read), 200 Grok
// summaries, 500 Pi and 500 OMP session files, and a FIFO named like a
// rollout. Goal: a scan under 6 s and no main-loop stall over 16 ms
// (max_loop_stall_ms, the latest a 2 ms tick of the loop ran during it).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/async/event_loop.h"
#include "loop_ticker.h"
#include "services/projects/recent_project_scan.h"
#include "support/recent_project_home.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

void writeBusyHome(const fs::path& home, const fs::path& projects, long long now) {
  std::string history;
  for (int i = 0; i < 20'000; ++i) {
    const std::string cwd = (projects / ("claude-" + std::to_string(i % 400))).string();
    if (i < 400) fs::create_directories(cwd);
    history += test::claudeHistoryLine(cwd, "s" + std::to_string(i % 1200), (now - i * 60) * 1000);
  }
  test::writeHomeFile(home, ".claude/history.jsonl", history, now);
  test::runSqlite(home / ".codex" / "state_5.sqlite", "CREATE TABLE threads (id TEXT, cwd TEXT);");
  test::writeCodexRollouts(home, projects, 500, now);
  test::makeFifo(home, ".codex/sessions/2026/rollout-fifo.jsonl");
  for (int i = 0; i < 200; ++i) {
    test::writeHomeFile(home, ".grok/sessions/" + std::to_string(i) + "/summary.json",
                        test::grokSummary("g" + std::to_string(i), (projects / ("grok-" + std::to_string(i % 50))).string(), now - i),
                        now - i);
  }
  for (int i = 0; i < 500; ++i) {
    const std::string cwd = (projects / ("pi-" + std::to_string(i % 100))).string();
    fs::create_directories(cwd);
    test::writeHomeFile(home, ".pi/agent/sessions/p/" + std::to_string(i) + ".jsonl",
                        test::piSessionHead("p" + std::to_string(i), cwd, now - i), now - i);
    test::writeHomeFile(home, ".omp/agent/sessions/o/" + std::to_string(i) + ".jsonl",
                        test::piSessionHead("o" + std::to_string(i), cwd, now - i, true), now - i);
  }
}

void BM_RecentProjectScanOfBusyHome(benchmark::State& state) {
  test::TempDir root;
  test::ProjectsFolder projects;
  const fs::path home = root / "home";
  const long long now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  writeBusyHome(home, projects.path(), now);
  EventLoop loop(std::make_shared<SystemClock>());
  double maxStall = 0;
  std::size_t found = 0;
  for (auto _ : state) {
    LoopTicker ticker(loop.clock());
    auto scan = scanRecentProjects({}, HostFilePaths{home, {{"HOME", home.string()}}}).start();
    while (!scan.isCompleted()) loop.iterate(true);
    found = scan.value().size();
    maxStall = std::max(maxStall, ticker.maxLateMs());
  }
  state.counters["candidates"] = static_cast<double>(found);
  state.counters["max_loop_stall_ms"] = maxStall;
}
BENCHMARK(BM_RecentProjectScanOfBusyHome)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace vessa
