#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/io/shell_quote.h"
#include "domain/files/project_directory.h"
#include "services/files/project_file_service.h"
#include "services/ssh/ssh_handle.h"
#include "services/ssh/ssh_session_connector.h"
#include "bench_sshd.h"
#include "bench_timing.h"

namespace vessa {
namespace {

// A folder of 5,000 files of staggered times listed with the default limit
// over a private sshd, end to end: the script, the transfer of the 501
// freshest records and the parse. Anchor: `ls -la` of the same folder over
// the same handle (counter anchor_ms, the median of 15); ratio is the
// listing's median over it (goal: at most 2.5).
void BM_ProjectDirectoryListing(benchmark::State& state) {
  auto sshd = startSshd(state);
  if (!sshd) return;
  const auto folder = sshd->home() / "many";
  std::filesystem::create_directories(folder);
  for (int i = 0; i < 5000; ++i) {
    const auto path = folder / ("file-" + std::to_string(i) + ".txt");
    std::ofstream(path) << "entry " << i << '\n';
    const struct timespec times[2] = {{1700000000 + i, 0}, {1700000000 + i, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
  }
  HostBenchLoop loop;
  SshSessionConnector connector(benchHostKeys(*sshd));
  auto handle = loop.run(connector.connect(sshd->hostConfig(), sshd->privateKey()));
  std::vector<double> listings;
  for (auto _ : state) {
    const auto started = std::chrono::steady_clock::now();
    const auto listing = loop.run(ProjectFileService::listDirectory(handle, folder.string(), false));
    listings.push_back(millisecondsSince(started));
    if (listing.entries.size() != 500 || !listing.hasMore) {
      state.SkipWithError("the listing did not hold the 500 freshest entries");
      break;
    }
  }
  std::vector<double> anchors;
  const std::string ls = "ls -la " + shellQuote(folder.string());
  for (int i = 0; i < 15; ++i) {
    const auto started = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(loop.run(handle->run(ls)));
    anchors.push_back(millisecondsSince(started));
  }
  if (!listings.empty()) {
    state.counters["anchor_ms"] = median(anchors);
    state.counters["ratio"] = median(listings) / median(anchors);
  }
  handle->close();
  loop.waitFor(handle->done());
}
BENCHMARK(BM_ProjectDirectoryListing)->Unit(benchmark::kMillisecond)->Iterations(15)->UseRealTime();

// A full answer of 501 records (the default limit and one more) read into
// a listing sorted by name. Goal: at most 5 ms.
void BM_ProjectDirectoryParse(benchmark::State& state) {
  std::string output;
  for (int i = 0; i < 501; ++i) {
    const std::string name = (i % 7 == 0 ? "Folder " : "file-") + std::to_string(i) + (i % 7 == 0 ? "" : ".ts");
    const std::string fields[] = {i % 7 == 0 ? "dir" : "file",
                                  name,
                                  std::to_string(100 + i) + " " + std::to_string(1700000000 + i) + " " +
                                      std::to_string(1700000100 + i) + " 0 644 66306 " + std::to_string(900000 + i),
                                  "",
                                  "1",
                                  "0",
                                  "./" + name,
                                  "0"};
    for (const auto& field : fields) {
      output += field;
      output += '\0';
    }
  }
  for (auto _ : state) {
    auto listing = parseProjectDirectoryListing(output, kDefaultProjectDirectoryLimit, "/home/u/project");
    benchmark::DoNotOptimize(listing);
  }
}
BENCHMARK(BM_ProjectDirectoryParse)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vessa
