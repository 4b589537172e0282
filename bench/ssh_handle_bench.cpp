#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

#include <memory>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/event_loop.h"
#include "core/future.h"
#include "services/ssh/ssh_session_connector.h"
// The private sshd of the host tests; the benchmark target does not link the
// test support library, so its one source file is built in here.
#include "../tests/support/sshd_fixture.cpp"

extern char** environ;

namespace vessa {
namespace {

class SshBenchLoop {
 public:
  SshBenchLoop() : loop_(std::make_shared<SystemClock>()) {}

  template <class T>
  T run(Task<T> task) {
    auto future = std::move(task).start();
    while (!future.isCompleted()) loop_.iterate(true);
    return future.value();
  }
  void waitFor(const FutureBase& future) {
    while (!future.isCompleted()) loop_.iterate(true);
  }

 private:
  EventLoop loop_;
};

std::unique_ptr<test::SshdFixture> startSshd(benchmark::State& state) {
  if (!test::SshdFixture::available()) {
    state.SkipWithError("sshd is not installed");
    return nullptr;
  }
  try {
    return std::make_unique<test::SshdFixture>();
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
    return nullptr;
  }
}

HostKeyFiles benchHostKeys(const test::SshdFixture& sshd) {
  return {sshd.directory() / "bench_user_known_hosts", sshd.directory() / "bench_known_hosts"};
}

// A command on a handle that is already open: one channel round trip.
void BM_SshHandleRunTrue(benchmark::State& state) {
  auto sshd = startSshd(state);
  if (!sshd) return;
  SshBenchLoop loop;
  SshSessionConnector connector(benchHostKeys(*sshd));
  auto handle = loop.run(connector.connect(sshd->hostConfig(), sshd->privateKey()));
  for (auto _ : state) {
    benchmark::DoNotOptimize(loop.run(handle->run("true")));
  }
  handle->close();
  loop.waitFor(handle->done());
}
BENCHMARK(BM_SshHandleRunTrue)->Unit(benchmark::kMillisecond)->Iterations(30);

int spawnAndWait(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The same through OpenSSH's client, one process per command, multiplexed
// over a live ControlMaster: what a shell-out design would pay.
void BM_OpenSshControlMasterRunTrue(benchmark::State& state) {
  auto sshd = startSshd(state);
  if (!sshd) return;
  auto control = (sshd->directory() / "cm").string();
  std::vector<std::string> command = {"/usr/bin/ssh",
                                      "-q",
                                      "-F",
                                      "/dev/null",
                                      "-o",
                                      "BatchMode=yes",
                                      "-o",
                                      "StrictHostKeyChecking=no",
                                      "-o",
                                      "UserKnownHostsFile=" + (sshd->directory() / "cli_known_hosts").string(),
                                      "-o",
                                      "ControlMaster=auto",
                                      "-o",
                                      "ControlPath=" + control,
                                      "-o",
                                      "ControlPersist=60",
                                      "-i",
                                      sshd->privateKeyPath().string(),
                                      "-p",
                                      std::to_string(sshd->port()),
                                      sshd->user() + "@" + sshd->host()};
  auto run = command;
  run.push_back("true");
  if (spawnAndWait(run) != 0) {
    state.SkipWithError("ssh could not reach the test server");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(spawnAndWait(run));
  }
  auto stop = command;
  stop.insert(stop.end() - 1, {"-O", "exit"});
  spawnAndWait(stop);
}
BENCHMARK(BM_OpenSshControlMasterRunTrue)->Unit(benchmark::kMillisecond)->Iterations(30);

// A fresh handle: TCP, key exchange, host key check and public key login.
void BM_SshHandleConnect(benchmark::State& state) {
  auto sshd = startSshd(state);
  if (!sshd) return;
  SshBenchLoop loop;
  SshSessionConnector connector(benchHostKeys(*sshd));
  for (auto _ : state) {
    auto handle = loop.run(connector.connect(sshd->hostConfig(), sshd->privateKey()));
    handle->close();
    loop.waitFor(handle->done());
  }
}
BENCHMARK(BM_SshHandleConnect)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
}  // namespace vessa
