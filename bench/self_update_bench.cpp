// The update download of a 150 MB package from a loopback HTTPS server,
// signed checksum list, streamed to disk and hashed back, beside its anchor
// from the same run: `curl -o` of the same file followed by `sha256sum`.
//
// Goals: download plus verification within 1.3x the anchor; the resident
// set growing by less than 16 MiB; progress messages reaching the loop paced
// by the 200 ms rule (`time_paced_per_s` at most 5), besides one for each
// whole percent the download gains.

#include <benchmark/benchmark.h>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench_directory.h"
#include "resident_memory.h"
#include "bench_loop_wait.h"
#include "core/async/event_loop.h"
#include "core/io/shell_quote.h"
#include "domain/host_setup/linux_update_plan.h"
#include "services/host_setup/linux_self_update.h"
#include "support/loopback_https_server.h"
#include "support/release_fixture.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

// The payload size asked of the release fixture and the bytes credited to each iteration; the
// finished package file need not be exactly this long.
constexpr std::size_t kPackageBytes = 150'000'000;

using bench::resetPeakResident;
using bench::statusMiB;

double secondsSince(SteadyClock::time_point start) {
  return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

// One package on one server for every run of the benchmark.
struct ServedPackage {
  bench::BenchDirectory directory;
  // Declared after directory, so the server is destroyed before the folder it was given.
  std::unique_ptr<test::LoopbackHttpsServer> server;
  std::string packageUrl;
  std::string sumsUrl;
};

// Builds the package and the server on the first call and hands the same ones to later calls. The
// static is set only once everything is in place, so a failed call leaves it null and the next one
// starts over. On failure the benchmark is marked as skipped and null is returned. The static
// keeps ownership of the result.
ServedPackage* servedPackage(benchmark::State& state) {
  static std::unique_ptr<ServedPackage> served;
  if (served) return served.get();
  if (!test::LoopbackHttpsServer::available() || std::system("command -v dpkg-deb curl sha256sum >/dev/null") != 0) {
    state.SkipWithError("needs openssl, python3, dpkg-deb, curl and sha256sum");
    return nullptr;
  }
  auto made = std::make_unique<ServedPackage>();
  if (!made->directory.valid()) {
    state.SkipWithError("no temporary folder");
    return nullptr;
  }
  test::ReleaseFixture releases(made->directory.file("root"), made->directory.file("packages"));
  const auto path = releases.publishDeb({.version = "1.11.26", .arch = "amd64", .payloadBytes = kPackageBytes});
  fs::remove_all(made->directory.file("packages"));
  made->server = std::make_unique<test::LoopbackHttpsServer>(made->directory.file("root"),
                                                              made->directory.file("server"));
  made->packageUrl = made->server->url(path);
  made->sumsUrl = made->server->url(test::ReleaseFixture::sumsPathOf(path));
  served = std::move(made);
  return served.get();
}

// std::system returns a wait status, not an exit code, so a command that exits with 3 has to be
// unpacked to give 3. One ended by a signal gives -1, which a test against 0 also treats as
// failure.
int runShell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BM_SelfUpdateDownload150MB(benchmark::State& state) {
  auto* served = servedPackage(state);
  if (served == nullptr) return;
  EventLoop loop(std::make_shared<SystemClock>());
  const fs::path target = served->directory.file("downloaded.deb");
  const fs::path anchorTarget = served->directory.file("curl.deb");
  double appSeconds = 0, anchorSeconds = 0, peakGrowth = 0;
  std::size_t events = 0, timePaced = 0;
  for (auto _ : state) {
    // The update's side: events as the loop receives them.
    std::vector<std::int64_t> received;
    LinuxSelfUpdateOptions options;
    options.releaseOrigin = served->server->url("");
    options.releasePublicKey = test::ReleaseSigningKey::testKey().publicKeyBase64();
    options.caFile = served->server->caFile().string();
    // The callback writes to received by reference; received is declared before run and therefore
    // outlives it.
    auto run = LinuxSelfUpdate::create(
        std::move(options), [&](std::string_view stage, std::int64_t got, std::int64_t total, double, auto) {
          if (stage != "downloading") return;
          ++events;
          const double percent = total > 0 ? std::floor(100.0 * static_cast<double>(got) / total) : 0;
          const double lastPercent =
              received.empty() ? -1 : std::floor(100.0 * static_cast<double>(received.back()) / total);
          // An event is time-paced when it gains no whole percent on the one before. With a total
          // of 150,000,000 bytes, 2,000,000 after 1,600,000 stays at 1 percent and is counted,
          // while 3,000,000 after 1,600,000 reaches 2 percent and is not. The first event has no
          // predecessor and is not counted.
          if (!received.empty() && percent < lastPercent + 1) ++timePaced;
          received.push_back(got);
        });
    // Without this the size check below could pass on the previous iteration's file.
    fs::remove(target);
    const double before = statusMiB("VmRSS");
    // The peak is reset before the download starts, so that VmHWM read afterwards reflects this
    // download and not a higher peak from an earlier iteration.
    resetPeakResident();
    const auto appStart = SteadyClock::now();
    try {
      bench::await(loop, run->downloadAndVerify(served->packageUrl, served->sumsUrl, target, LinuxDebArch::amd64),
                   std::chrono::seconds(300));
    } catch (const std::exception& error) {
      state.SkipWithError(error.what());
      return;
    }
    const double app = secondsSince(appStart);
    peakGrowth = std::max(peakGrowth, statusMiB("VmHWM") - before);
    appSeconds += app;
    // The path spells out the version and architecture given to publishDeb, so both places must
    // change together.
    if (fs::file_size(target) != fs::file_size(served->directory.file("root") / "linux/1.11.26/vessalink_1.11.26_amd64.deb")) {
      state.SkipWithError("the download came short");
      return;
    }

    // The anchor: the same file by curl, then its hash.
    const auto anchorStart = SteadyClock::now();
    // The && starts the hash only after a good download and lets a failure of either command reach
    // status.
    const int status = runShell("curl -sS --fail --cacert " + shellQuote(served->server->caFile().string()) +
                                " -o " + shellQuote(anchorTarget.string()) + " " + shellQuote(served->packageUrl) +
                                " && sha256sum " + shellQuote(anchorTarget.string()) + " >/dev/null");
    anchorSeconds += secondsSince(anchorStart);
    if (status != 0) {
      state.SkipWithError("curl or sha256sum failed");
      return;
    }
    // Only the app's own seconds become the iteration time; the anchor shows up in the counters
    // alone.
    state.SetIterationTime(app);
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["app_s"] = appSeconds / iterations;
  state.counters["curl_sha256sum_s"] = anchorSeconds / iterations;
  // Total time over total time, not the mean of the separate ratios: 9 s against 7.5 s gives 1.2.
  state.counters["ratio"] = anchorSeconds > 0 ? appSeconds / anchorSeconds : 0;
  state.counters["rss_growth_MiB"] = peakGrowth;
  state.counters["progress_events"] = static_cast<double>(events) / iterations;
  state.counters["time_paced_per_s"] = appSeconds > 0 ? static_cast<double>(timePaced) / appSeconds : 0;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kPackageBytes));
}
BENCHMARK(BM_SelfUpdateDownload150MB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

}  // namespace
}  // namespace vessa
