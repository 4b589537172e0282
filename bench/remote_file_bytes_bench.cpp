// Reopening a 20 MiB PDF a view showed a moment ago, over the loopback
// sshd: the content cache hands its bytes back after one probe of the size
// and one stat of the time (counted, and checked), no byte read again. The
// anchor in the same run is one `run("true")` on the same link (goal: the
// reopen within 3×).

#include <benchmark/benchmark.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <string>

#include "bench_sshd.h"
#include "services/ssh/ssh_session_connector.h"
#include "state/file_preview/editor_file_gateway.h"
#include "state/file_preview/remote_content_cache.h"
#include "state/file_preview/remote_file_bytes.h"
#include "../tests/services/files/counting_session_handle.h"

namespace vessa {
namespace {

constexpr std::int64_t kConfirmAbove = std::int64_t{16} << 20;

void BM_CachedPdfReopen(benchmark::State& state) {
  auto sshd = startSshd(state);
  if (!sshd) return;
  {
    std::ofstream pdf(sshd->home() / "manual.pdf", std::ios::binary);
    const std::string block(1 << 20, 'x');
    pdf << "%PDF-1.4\n";
    for (int i = 0; i < 20; ++i) pdf << block;
  }
  HostBenchLoop loop;
  SshSessionConnector connector(benchHostKeys(*sshd));
  auto handle = loop.run(connector.connect(sshd->hostConfig(), sshd->privateKey()));
  auto counted = std::make_shared<test::CountingSessionHandle>(std::dynamic_pointer_cast<SshSessionHandle>(handle));
  auto gateway = std::make_shared<EditorFileGateway>(
      [counted](std::string, bool) -> Task<std::shared_ptr<SshHandle>> { co_return counted; });
  auto cache = std::make_shared<RemoteContentCache>();
  const std::string path = (sshd->home() / "manual.pdf").string();
  const auto resting = [](const RemoteFileBytesModel& model) {
    const auto stage = model.state().stage;
    return stage == RemoteFileBytesStage::ready || stage == RemoteFileBytesStage::failed ||
           stage == RemoteFileBytesStage::confirm;
  };
  {
    // The first view reads the file (it asks first, being above 16 MiB).
    RemoteFileBytesModel first(gateway, cache, kConfirmAbove, [] {});
    first.show("h", path);
    loop.until([&] { return resting(first); });
    if (first.state().stage == RemoteFileBytesStage::confirm) {
      first.start(true);
      loop.until([&] { return resting(first); });
    }
    if (first.state().stage != RemoteFileBytesStage::ready) return state.SkipWithError("the first read failed");
  }
  int commands = 0;
  for (auto _ : state) {
    const auto before = counted->commands.size();
    RemoteFileBytesModel again(gateway, cache, kConfirmAbove, [] {});
    again.show("h", path);
    loop.until([&] { return resting(again); });
    if (again.state().stage != RemoteFileBytesStage::ready) return state.SkipWithError("the reopen did not come back");
    commands = static_cast<int>(counted->commands.size() - before);
  }
  state.counters["host_commands"] = commands;
  if (commands != 2) state.SkipWithError("a reopen took other than one probe and one stat");
}
BENCHMARK(BM_CachedPdfReopen)->Unit(benchmark::kMillisecond)->UseRealTime();

// The anchor: the cheapest command on the same link.
void BM_RunTrueOnTheSameLink(benchmark::State& state) {
  auto sshd = startSshd(state);
  if (!sshd) return;
  HostBenchLoop loop;
  SshSessionConnector connector(benchHostKeys(*sshd));
  auto handle = loop.run(connector.connect(sshd->hostConfig(), sshd->privateKey()));
  for (auto _ : state) benchmark::DoNotOptimize(loop.run(handle->run("true")));
}
BENCHMARK(BM_RunTrueOnTheSameLink)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vessa
