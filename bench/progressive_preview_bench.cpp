// A text preview grown to its 16 MiB cap through its provider over the
// benchmarks' loopback sshd: a 40 MiB log opened (its first 64 KiB), then
// ensureLoaded past the cap, in 256 KiB chunk commands, with the text
// extended after each. Anchor from the same run: the transfer service's
// range read of the same 16 MiB over the same handle, in its 512 KiB chunk
// commands and with no text work.
//
// Goals: the growth within 1.5x the anchor (counter ratio); no main-loop
// task longer than 16 ms while it runs (counter longest_task_ms: the
// longest gap between the turns of a 1 ms timer, less its interval; the
// anchor's own is anchor_longest_task_ms).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench_sshd.h"
#include "core/async/stream.h"
#include "core/async/timer.h"
#include "core/providers/provider_container.h"
#include "services/connection/host_connection.h"
#include "services/files/file_transfer_service.h"
#include "services/local_host/local_pty_connector.h"
#include "services/ssh/ssh_session_connector.h"
#include "state/app_core/core_providers.h"
#include "state/auth/auth_providers.h"
#include "state/connection/connection_manager.h"
#include "state/file_preview/progressive_file_preview.h"
#include "state/hosts/account_hosts_provider.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

using BenchClock = std::chrono::steady_clock;

constexpr std::int64_t kLogBytes = std::int64_t{40} << 20;

double millisecondsBetween(BenchClock::time_point from, BenchClock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void writeLog(const fs::path& path) {
  std::string text;
  text.reserve(static_cast<std::size_t>(kLogBytes));
  for (int line = 0; static_cast<std::int64_t>(text.size()) < kLogBytes; ++line) {
    text += "2026-12-31 01:00:00 INFO request " + std::to_string(line) + " served in 3 ms\n";
  }
  text.resize(static_cast<std::size_t>(kLogBytes));
  std::ofstream(path, std::ios::binary) << text;
}

// The host "local" reached over the benchmark's sshd.
class SshdLink final : public SshConnector {
 public:
  explicit SshdLink(std::shared_ptr<SshHandle> handle) : handle_(std::move(handle)) {}
  Task<std::shared_ptr<SshHandle>> connect(HostConfig, std::string) override { co_return handle_; }

 private:
  std::shared_ptr<SshHandle> handle_;
};

// The longest stretch the loop spent without turning, seen by a timer.
class LoopGapWatch {
 public:
  static constexpr auto kInterval = std::chrono::milliseconds(1);
  void start() {
    last_ = BenchClock::now();
    longest_ = 0;
    timer_ = Timer::periodic(kInterval, [this] {
      const auto now = BenchClock::now();
      longest_ = std::max(longest_, millisecondsBetween(last_, now));
      last_ = now;
    });
  }
  double stop() {
    timer_.cancel();
    const double interval = std::chrono::duration<double, std::milli>(kInterval).count();
    return std::max(0.0, longest_ - interval);
  }

 private:
  Timer timer_;
  BenchClock::time_point last_;
  double longest_ = 0;
};

void BM_ProgressivePreviewToScrollCap(benchmark::State& state) {
  auto sshd = startSshd(state);
  if (!sshd) return;
  writeLog(sshd->home() / "server.log");
  HostBenchLoop loop;
  SshSessionConnector connector(benchHostKeys(*sshd));
  auto handle = loop.run(connector.connect(sshd->hostConfig(), sshd->privateKey()));
  test::TempDir directory;
  StreamController<std::optional<AuthUser>> users;
  StreamController<std::vector<AccountHost>> machines;
  std::optional<ProviderContainer> container;
  container.emplace(std::vector<ProviderOverride>{
      test::pathsInsideOverride(directory),
      test::databaseInsideOverride(directory),
      authUserProvider.overrideWith([&users](Ref) { return users.stream(); }),
      accountHostsProvider.overrideWith([&machines](Ref) { return machines.stream(); }),
      hostIntegrationHooksProvider.overrideWithValue(std::make_shared<const HostIntegrationHooks>()),
      localConnectorProvider.overrideWithValue(std::make_shared<SshdLink>(handle)),
  });
  users.add(std::nullopt);
  machines.add({});
  auto connection = loop.run([](std::shared_ptr<ConnectionManager> manager) -> Task<std::shared_ptr<HostConnection>> {
    co_return co_await manager->get("local");
  }(container->read(connectionManagerProvider)));
  loop.run(connection->readyHandle());

  const std::string path = (sshd->home() / "server.log").string();
  const ProgressivePreviewKey key{"local", "server.log", path};
  std::vector<double> loads;
  double longestTask = 0;
  for (auto _ : state) {
    auto watch = container->listen(progressiveFilePreviewProvider(key), [](const auto&, const auto&) {});
    loop.until([&] { return !container->read(progressiveFilePreviewProvider(key)).isLoading(); });
    if (!container->read(progressiveFilePreviewProvider(key)).hasValue()) {
      state.SkipWithError("the preview did not open");
      break;
    }
    LoopGapWatch gaps;
    gaps.start();
    const auto started = BenchClock::now();
    auto load = container->read(progressiveFilePreviewProvider(key).notifier())->ensureLoaded(kLogBytes);
    loop.waitFor(load);
    loads.push_back(millisecondsBetween(started, BenchClock::now()));
    longestTask = std::max(longestTask, gaps.stop());
    const auto* value = container->read(progressiveFilePreviewProvider(key)).valueOrNull();
    if (!value || !value->capped || value->loadedBytes != kProgressiveScrollCap || value->loadError) {
      state.SkipWithError("the preview did not stop at its cap");
      break;
    }
    watch.close();
    loop.until([&] { return !container->exists(progressiveFilePreviewProvider(key)); });
  }
  std::vector<double> anchors;
  double anchorLongestTask = 0;
  for (int i = 0; i < 3; ++i) {
    LoopGapWatch gaps;
    gaps.start();
    const auto started = BenchClock::now();
    benchmark::DoNotOptimize(
        loop.run(FileTransferService::readRangeBytes(handle, path, kLogBytes, kProgressiveScrollCap)));
    anchors.push_back(millisecondsBetween(started, BenchClock::now()));
    anchorLongestTask = std::max(anchorLongestTask, gaps.stop());
  }
  if (!loads.empty()) {
    state.counters["load_ms"] = median(loads);
    state.counters["anchor_ms"] = median(anchors);
    state.counters["ratio"] = median(loads) / median(anchors);
    state.counters["longest_task_ms"] = longestTask;
    state.counters["anchor_longest_task_ms"] = anchorLongestTask;
  }
  container->read(connectionManagerProvider)->disposeAll();
  container.reset();
  handle->close();
  loop.waitFor(handle->done());
}
BENCHMARK(BM_ProgressivePreviewToScrollCap)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// One chunk appended to a text held nearly to the cap: the main-loop work
// of the last chunk of the load above, without the host.
void BM_ProgressivePreviewAppendNearCap(benchmark::State& state) {
  const std::string text(static_cast<std::size_t>(kProgressiveScrollCap), 'x');
  FilePreview head;
  head.kind = FilePreviewKind::text;
  head.mime = "text/plain";
  head.size = kLogBytes;
  head.truncated = true;
  head.textBytes = text.substr(0, static_cast<std::size_t>(kProgressiveScrollCap - kProgressiveScrollChunkBytes));
  head.text = head.textBytes;
  const auto held = ProgressivePreview::initial("server.log", head);
  const std::string_view chunk(text.data(), static_cast<std::size_t>(kProgressiveScrollChunkBytes));
  for (auto _ : state) {
    auto next = held.append(chunk, false, kProgressiveScrollCap);
    benchmark::DoNotOptimize(next);
  }
}
BENCHMARK(BM_ProgressivePreviewAppendNearCap)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vessa
