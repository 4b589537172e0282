#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "domain/agent_cli/bootstrap_probe.h"
#include "services/agent_cli/bootstrap_probe_runner.h"
#include "services/ssh/ssh_handle.h"
#include "services/ssh/ssh_session_connector.h"
#include "bench_sshd.h"
#include "../tests/support/agent_cli_stand_ins.h"

namespace vessa {
namespace {

// The launcher's question for one brand: the bootstrap probe of a signed-in
// Claude stand-in over a private sshd, with run("true") on the same handle
// as the anchor (counter anchor_ms, the median of 15).
void BM_BootstrapProbeRoundTrip(benchmark::State& state) {
  auto sshd = startSshd(state);
  if (!sshd) return;
  test::installStandIn(sshd->home(), test::StandInCli::claude);
  std::filesystem::create_directories(sshd->home() / ".claude");
  std::ofstream(sshd->home() / ".claude/.credentials.json") << "{}";
  HostBenchLoop loop;
  SshSessionConnector connector(benchHostKeys(*sshd));
  auto handle = loop.run(connector.connect(sshd->hostConfig(), sshd->privateKey()));
  for (auto _ : state) {
    auto result = loop.run(runBootstrapProbe(handle, {}, {"claude"}));
    if (result.tool("claude") == nullptr || result.tool("claude")->status != ToolProbeStatus::ready) {
      state.SkipWithError("the probe did not find the signed-in stand-in");
      break;
    }
  }
  std::vector<double> anchors;
  // Runs after the timed loop, so these commands do not enter the benchmark's own time.
  for (int i = 0; i < 15; ++i) {
    const auto started = std::chrono::steady_clock::now();
    loop.run(handle->run("true"));
    anchors.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
  }
  std::sort(anchors.begin(), anchors.end());
  state.counters["anchor_ms"] = anchors[anchors.size() / 2];
  handle->close();
  loop.waitFor(handle->done());
}
// Real time, because waiting for sshd and the remote command would not show in this process's CPU
// time.
BENCHMARK(BM_BootstrapProbeRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(15)->UseRealTime();

}  // namespace
}  // namespace vessa
