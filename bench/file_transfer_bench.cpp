// The file transfer service over the benchmarks' loopback sshd, each figure
// beside its anchor from the same run: OpenSSH's `scp -O` for moving a
// 64 MiB file either way, the handle's own `run("true")` round trip for a
// compare-and-swap save of 1 MiB, a bare head read for a text preview.
//
// Goals: a download of 64 MiB within 6 s and 3x scp, the resident set
// growing by at most twice the file; a duplex upload of 64 MiB at 50 MiB/s
// or more and within 1.5x scp; a picked file of 200 MiB streamed at
// 20 MiB/s or more; a 1 MiB save within 300 ms; the first text
// preview answer of a 2 MiB log within 2x a bare `head | openssl base64`.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "bench_sshd.h"
#include "resident_memory.h"
#include "openssh_client.h"
#include "core/io/shell_quote.h"
#include "services/files/file_transfer_service.h"
#include "services/files/picked_file.h"
#include "services/files/project_file_service.h"
#include "services/ssh/ssh_session_connector.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kFileBytes = std::size_t{64} << 20;
constexpr std::size_t kSaveBytes = std::size_t{1} << 20;

// Bytes that no stage of the path can compress away.
Bytes patternOf(std::size_t size, unsigned seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(((i + seed) * 2654435761u) >> 13);
  return bytes;
}

void writeFile(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

using bench::resetPeakResident;
using bench::statusMiB;

struct SshdAndHandle {
  std::unique_ptr<test::SshdFixture> sshd;
  std::shared_ptr<SshHandle> handle;
};

std::optional<SshdAndHandle> connect(benchmark::State& state, HostBenchLoop& loop) {
  auto sshd = startSshd(state);
  if (!sshd) return std::nullopt;
  SshSessionConnector connector(benchHostKeys(*sshd));
  auto handle = loop.run(connector.connect(sshd->hostConfig(), sshd->privateKey()));
  return SshdAndHandle{std::move(sshd), std::move(handle)};
}

void closeHandle(HostBenchLoop& loop, const std::shared_ptr<SshHandle>& handle) {
  handle->close();
  loop.waitFor(handle->done());
}

// Into memory as the editors and previews read, to a sink as the transfer
// bar saves, or by OpenSSH's scp.
enum class Mover { service, serviceToSink, scp };

void BM_FileTransferDownload64MiB(benchmark::State& state, Mover mover) {
  HostBenchLoop loop;
  auto host = connect(state, loop);
  if (!host) return;
  const fs::path file = host->sshd->home() / "download.bin";
  writeFile(file, patternOf(kFileBytes, 1));
  std::unique_ptr<ControlMaster> master;
  if (mover == Mover::scp) {
    master = std::make_unique<ControlMaster>(*host->sshd);
    if (!master->ready()) {
      state.SkipWithError("ssh could not reach the test server");
      return;
    }
  }
  double peakGrowth = 0;
  for (auto _ : state) {
    if (mover == Mover::scp) {
      if (spawnAndWait(master->scp(master->remote(file.string()), "/dev/null")) != 0) state.SkipWithError("scp failed");
      continue;
    }
    const double before = statusMiB("VmRSS");
    resetPeakResident();
    std::size_t received = 0;
    if (mover == Mover::serviceToSink) {
      loop.run(FileTransferService::downloadFile(host->handle, "~/download.bin",
                                                 [&](Bytes chunk) { received += chunk.size(); }));
    } else {
      // Held by the future and read in place: a copy would count twice.
      auto download =
          FileTransferService::downloadBytes(host->handle, static_cast<std::int64_t>(kFileBytes), "~/download.bin")
              .start();
      loop.waitFor(download);
      received = download.value().size();
    }
    peakGrowth = std::max(peakGrowth, statusMiB("VmHWM") - before);
    if (received != kFileBytes) state.SkipWithError("download came short");
  }
  if (mover != Mover::scp) {
    state.counters["rss_growth_MiB"] = peakGrowth;
    state.counters["file_MiB"] = static_cast<double>(kFileBytes >> 20);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
  closeHandle(loop, host->handle);
}
BENCHMARK_CAPTURE(BM_FileTransferDownload64MiB, service, Mover::service)
    ->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(BM_FileTransferDownload64MiB, service_to_sink, Mover::serviceToSink)
    ->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(BM_FileTransferDownload64MiB, scp, Mover::scp)
    ->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// 64 MiB from memory into a host file: raw bytes over one duplex channel.
void BM_FileTransferUpload64MiB(benchmark::State& state, Mover mover) {
  HostBenchLoop loop;
  auto host = connect(state, loop);
  if (!host) return;
  const Bytes bytes = patternOf(kFileBytes, 2);
  const fs::path source = host->sshd->directory() / "upload-source.bin";
  std::unique_ptr<ControlMaster> master;
  if (mover == Mover::scp) {
    writeFile(source, bytes);
    master = std::make_unique<ControlMaster>(*host->sshd);
    if (!master->ready()) {
      state.SkipWithError("ssh could not reach the test server");
      return;
    }
  }
  const std::string folder = (host->sshd->home() / "uploads").string();
  fs::create_directories(folder);
  for (auto _ : state) {
    if (mover == Mover::scp) {
      if (spawnAndWait(master->scp(source.string(), master->remote(folder + "/scp.bin"))) != 0) {
        state.SkipWithError("scp failed");
      }
      continue;
    }
    state.PauseTiming();
    Bytes copy = bytes;
    state.ResumeTiming();
    loop.run(FileTransferService::uploadBytesToHost(host->handle, std::move(copy), folder, "duplex.bin"));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
  closeHandle(loop, host->handle);
}
BENCHMARK_CAPTURE(BM_FileTransferUpload64MiB, duplex, Mover::service)
    ->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(BM_FileTransferUpload64MiB, scp, Mover::scp)
    ->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// A picked file of 200 MiB streamed from this computer's disk as the
// transfer bar sends it: read in chunks behind a read-ahead gate of four,
// into the shown folder over the session handle. Goal: 20 MiB/s or more.
void BM_FileTransferUploadPicked200MiB(benchmark::State& state) {
  HostBenchLoop loop;
  auto host = connect(state, loop);
  if (!host) return;
  constexpr std::size_t kPickedBytes = std::size_t{200} << 20;
  const fs::path source = host->sshd->directory() / "picked.bin";
  writeFile(source, patternOf(kPickedBytes, 3));
  const std::string folder = (host->sshd->home() / "picked").string();
  fs::create_directories(folder);
  for (auto _ : state) {
    auto gate = std::make_shared<ReadAheadGate>(4 * std::int64_t(kPickedFileChunkBytes));
    StreamUploadOptions options;
    options.onProgress = [gate](std::size_t sent, std::size_t) { gate->taken(static_cast<std::int64_t>(sent)); };
    options.disambiguate = false;
    auto stream = readLocalFileChunks(source.string(), kPickedFileChunkBytes, gate);
    loop.run(FileTransferService::uploadStreamToHost(host->handle, folder, "picked.bin",
                                                     static_cast<std::int64_t>(kPickedBytes), std::move(stream),
                                                     std::move(options)));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPickedBytes));
  closeHandle(loop, host->handle);
}
BENCHMARK(BM_FileTransferUploadPicked200MiB)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// A save of 1 MiB that checks the host copy is still the one the editor
// read: preflight, the bytes, the commit under the lock.
void BM_FileTransferCompareAndSwapSave1MiB(benchmark::State& state) {
  HostBenchLoop loop;
  auto host = connect(state, loop);
  if (!host) return;
  Bytes current = patternOf(kSaveBytes, 3);
  writeFile(host->sshd->home() / "notes.md", current);
  std::string expected = loop.run(FileTransferService::computeSha256(current));
  unsigned seed = 4;
  for (auto _ : state) {
    state.PauseTiming();
    Bytes next = patternOf(kSaveBytes, seed++);
    std::string nextHash = loop.run(FileTransferService::computeSha256(next));
    Bytes sent = next;
    state.ResumeTiming();
    loop.run(FileTransferService::writeFileInPlace(host->handle, std::move(sent), "~/notes.md", expected));
    expected = std::move(nextHash);
  }
  closeHandle(loop, host->handle);
}
BENCHMARK(BM_FileTransferCompareAndSwapSave1MiB)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

// The anchor of the save: one command round trip on the same kind of handle.
void BM_FileTransferRunTrueAnchor(benchmark::State& state) {
  HostBenchLoop loop;
  auto host = connect(state, loop);
  if (!host) return;
  for (auto _ : state) benchmark::DoNotOptimize(loop.run(host->handle->run("true")));
  closeHandle(loop, host->handle);
}
BENCHMARK(BM_FileTransferRunTrueAnchor)->Unit(benchmark::kMillisecond)->Iterations(30)->UseRealTime();

// The first answer of a text preview as the progressive preview asks for it
// (64 KiB heads), of a 2 MiB log: the preview script with its checks and
// `file`, or the bare head through the same base64 as its anchor.
enum class PreviewRead { script, headAnchor };

void BM_FilePreview2MiBLog(benchmark::State& state, PreviewRead read) {
  HostBenchLoop loop;
  auto host = connect(state, loop);
  if (!host) return;
  std::string log;
  while (log.size() < (std::size_t{2} << 20)) log += "12:00:01 worker " + std::to_string(log.size()) + " finished\n";
  std::ofstream(host->sshd->home() / "build.log", std::ios::binary) << log;
  const std::string path = (host->sshd->home() / "build.log").string();
  for (auto _ : state) {
    if (read == PreviewRead::headAnchor) {
      const std::string head = loop.run(host->handle->run("head -c 65536 " + shellQuote(path) + " | openssl base64 -A"));
      if (head.size() < 65536) state.SkipWithError("head came short");
      continue;
    }
    const FilePreview preview = loop.run(ProjectFileService::readFilePreview(host->handle, "build.log", path, 65536, 65536));
    if (preview.kind != FilePreviewKind::text || !preview.textBytes || preview.textBytes->size() != 65536) {
      state.SkipWithError("the preview is not the log's head");
    }
  }
  closeHandle(loop, host->handle);
}
BENCHMARK_CAPTURE(BM_FilePreview2MiBLog, script, PreviewRead::script)
    ->Unit(benchmark::kMillisecond)->Iterations(30)->UseRealTime();
BENCHMARK_CAPTURE(BM_FilePreview2MiBLog, head_anchor, PreviewRead::headAnchor)
    ->Unit(benchmark::kMillisecond)->Iterations(30)->UseRealTime();

}  // namespace
}  // namespace vessa
