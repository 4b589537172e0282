#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/async/clock.h"
#include "core/async/event_loop.h"
#include "core/async/future.h"
#include "core/async/stream.h"
#include "services/ssh/ssh_session_connector.h"
// The private sshd of the host tests; the benchmark target does not link the
// test support library, so its one source file is built in here.
#include "../tests/support/sshd_fixture.cpp"
#include "bench_sshd.h"
#include "openssh_client.h"

namespace vessa {
namespace {

// A command on a handle that is already open: one channel round trip.
void BM_SshHandleRunTrue(benchmark::State& state) {
  auto sshd = startSshd(state);
  if (!sshd) return;
  HostBenchLoop loop;
  SshSessionConnector connector(benchHostKeys(*sshd));
  auto handle = loop.run(connector.connect(sshd->hostConfig(), sshd->privateKey()));
  for (auto _ : state) {
    benchmark::DoNotOptimize(loop.run(handle->run("true")));
  }
  handle->close();
  loop.waitFor(handle->done());
}
BENCHMARK(BM_SshHandleRunTrue)->Unit(benchmark::kMillisecond)->Iterations(30);

// The same through OpenSSH's client, one process per command.
void BM_OpenSshControlMasterRunTrue(benchmark::State& state) {
  auto sshd = startSshd(state);
  if (!sshd) return;
  ControlMaster master(*sshd);
  if (!master.ready()) {
    state.SkipWithError("ssh could not reach the test server");
    return;
  }
  const auto run = master.ssh({"true"});
  for (auto _ : state) {
    benchmark::DoNotOptimize(spawnAndWait(run));
  }
}
BENCHMARK(BM_OpenSshControlMasterRunTrue)->Unit(benchmark::kMillisecond)->Iterations(30);

// A fresh handle: TCP, key exchange, host key check and public key login.
void BM_SshHandleConnect(benchmark::State& state) {
  auto sshd = startSshd(state);
  if (!sshd) return;
  HostBenchLoop loop;
  SshSessionConnector connector(benchHostKeys(*sshd));
  for (auto _ : state) {
    auto handle = loop.run(connector.connect(sshd->hostConfig(), sshd->privateKey()));
    handle->close();
    loop.waitFor(handle->done());
  }
}
BENCHMARK(BM_SshHandleConnect)->Unit(benchmark::kMillisecond)->Iterations(20);

// ---- bulk transfer, beside scp and ssh cat through a ControlMaster

// 200 MiB with VESSA_SSH_BENCH_FULL=1; the quick run the test script makes
// moves 32 MiB.
std::size_t transferBytes() {
  const char* full = std::getenv("VESSA_SSH_BENCH_FULL");
  return (full != nullptr && std::string_view(full) == "1" ? std::size_t{200} : std::size_t{32}) << 20;
}
const std::size_t kTransferBytes = transferBytes();
constexpr std::size_t kChunkBytes = std::size_t{256} << 10;

enum class Transfer { handle, scp, sshCat };
enum class Direction { download, upload };

// A file of kTransferBytes in the server's home: downloads read it, uploads
// send it (the server runs on this machine); both ends write /dev/null.
std::filesystem::path makeTransferFile(const test::SshdFixture& sshd) {
  auto path = sshd.home() / "transfer.bin";
  Bytes block(std::size_t{1} << 20);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
  std::ofstream out(path, std::ios::binary);
  for (std::size_t written = 0; written < kTransferBytes; written += block.size()) {
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
  }
  return path;
}

void transferThroughHandle(HostBenchLoop& loop, SshHandle& handle, Direction direction, benchmark::State& state) {
  if (direction == Direction::download) {
    auto exec = loop.run(handle.openExecStream("cat transfer.bin"));
    std::size_t received = 0;
    bool ended = false;
    auto subscription = exec->stdoutStream().listen([&](const Bytes& chunk) { received += chunk.size(); }, nullptr,
                                                    [&] { ended = true; });
    loop.until([&] { return ended; });
    if (received != kTransferBytes) state.SkipWithError("download came short");
    return;
  }
  state.PauseTiming();
  std::vector<Bytes> chunks(kTransferBytes / kChunkBytes, Bytes(kChunkBytes, 0x5a));
  state.ResumeTiming();
  auto sink = loop.run(handle.openUploadSink("cat > /dev/null"));
  loop.run(sink->addStream(Stream<Bytes>::fromValues(std::move(chunks))));
  if (loop.run(sink->finish()) != std::optional<int>(0)) state.SkipWithError("upload failed");
}

void BM_Transfer(benchmark::State& state, Transfer transfer, Direction direction) {
  auto sshd = startSshd(state);
  if (!sshd) return;
  const auto file = makeTransferFile(*sshd);
  HostBenchLoop loop;
  std::shared_ptr<SshHandle> handle;
  std::unique_ptr<ControlMaster> master;
  if (transfer == Transfer::handle) {
    SshSessionConnector connector(benchHostKeys(*sshd));
    handle = loop.run(connector.connect(sshd->hostConfig(), sshd->privateKey()));
  } else {
    master = std::make_unique<ControlMaster>(*sshd);
    if (!master->ready()) {
      state.SkipWithError("ssh could not reach the test server");
      return;
    }
  }
  for (auto _ : state) {
    int status = 0;
    switch (transfer) {
      case Transfer::handle: transferThroughHandle(loop, *handle, direction, state); break;
      case Transfer::scp:
        status = direction == Direction::download ? spawnAndWait(master->scp(master->remote(file.string()), "/dev/null"))
                                                  : spawnAndWait(master->scp(file.string(), master->remote("/dev/null")));
        break;
      case Transfer::sshCat:
        status = direction == Direction::download ? spawnAndWait(master->ssh({"cat", "transfer.bin"}))
                                                  : spawnAndWait(master->ssh({"cat > /dev/null"}), file.string());
        break;
    }
    if (status != 0) state.SkipWithError("the OpenSSH client failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTransferBytes));
  if (handle) {
    handle->close();
    loop.waitFor(handle->done());
  }
}
BENCHMARK_CAPTURE(BM_Transfer, download_handle, Transfer::handle, Direction::download)
    ->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(BM_Transfer, download_scp, Transfer::scp, Direction::download)
    ->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(BM_Transfer, download_ssh_cat, Transfer::sshCat, Direction::download)
    ->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(BM_Transfer, upload_handle, Transfer::handle, Direction::upload)
    ->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(BM_Transfer, upload_scp, Transfer::scp, Direction::upload)
    ->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(BM_Transfer, upload_ssh_cat, Transfer::sshCat, Direction::upload)
    ->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// ---- memory under a slow peer or a busy loop

double residentMiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

// Writes kTransferBytes, a chunk whenever the sink has room, until done or
// until the command ends, which is how it ends here.
Task<void> writeAwaitingRoom(std::shared_ptr<DuplexExecSession> duplex, double baseline,
                             std::shared_ptr<double> peakGrowth) {
  const Bytes chunk(kChunkBytes, 0x5a);
  for (std::size_t sent = 0; sent < kTransferBytes; sent += chunk.size()) {
    try {
      co_await duplex->stdinSink().ready();
    } catch (const SshChannelError&) {
      co_return;
    }
    duplex->stdinSink().add(chunk);
    *peakGrowth = std::max(*peakGrowth, residentMiB() - baseline);
  }
}

// The transfer size offered to a command that never reads its input and exits after
// 2 s: the resident set must not grow with what is offered.
void BM_SshHandleWriteToNonReader(benchmark::State& state) {
  auto sshd = startSshd(state);
  if (!sshd) return;
  HostBenchLoop loop;
  SshSessionConnector connector(benchHostKeys(*sshd));
  auto handle = std::dynamic_pointer_cast<SshSessionHandle>(
      loop.run(connector.connect(sshd->hostConfig(), sshd->privateKey())));
  auto peakGrowth = std::make_shared<double>(0);
  for (auto _ : state) {
    const double baseline = residentMiB();
    auto duplex = loop.run(handle->openDuplexExec("sleep 2"));
    auto writing = writeAwaitingRoom(duplex, baseline, peakGrowth).start();
    loop.waitFor(writing);
    loop.waitFor(duplex->done());
  }
  state.counters["rss_growth_MiB"] = *peakGrowth;
  handle->close();
  loop.waitFor(handle->done());
}
BENCHMARK(BM_SshHandleWriteToNonReader)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The transfer size of output read while the loop stalls 20 ms after every 4 MiB it
// takes: the resident set must not grow with what the server could send.
void BM_SshHandleReadWhileLoopBusy(benchmark::State& state) {
  auto sshd = startSshd(state);
  if (!sshd) return;
  HostBenchLoop loop;
  SshSessionConnector connector(benchHostKeys(*sshd));
  auto handle = loop.run(connector.connect(sshd->hostConfig(), sshd->privateKey()));
  double peakGrowth = 0;
  for (auto _ : state) {
    const double baseline = residentMiB();
    auto exec = loop.run(handle->openExecStream("head -c " + std::to_string(kTransferBytes) + " /dev/zero"));
    std::size_t received = 0;
    std::size_t sinceStall = 0;
    bool ended = false;
    auto subscription = exec->stdoutStream().listen(
        [&](const Bytes& chunk) {
          received += chunk.size();
          sinceStall += chunk.size();
          if (sinceStall >= (std::size_t{4} << 20)) {
            sinceStall = 0;
            peakGrowth = std::max(peakGrowth, residentMiB() - baseline);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
        },
        nullptr, [&] { ended = true; });
    loop.until([&] { return ended; });
    if (received != kTransferBytes) state.SkipWithError("output came short");
  }
  state.counters["rss_growth_MiB"] = peakGrowth;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTransferBytes));
  handle->close();
  loop.waitFor(handle->done());
}
BENCHMARK(BM_SshHandleReadWhileLoopBusy)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace vessa
