#pragma once

// The private sshd of the host benchmarks (ssh_handle_bench.cpp builds the
// fixture's source in), where a benchmark's client keeps its host keys, and
// the loop their clients run on.

#include <benchmark/benchmark.h>

#include <exception>
#include <functional>
#include <memory>

#include "core/async/clock.h"
#include "core/async/event_loop.h"
#include "core/async/future.h"
#include "core/async/task.h"
#include "services/ssh/host_key_trust.h"
#include "../tests/support/sshd_fixture.h"

namespace vessa {

// The server, or none after reporting why not.
inline std::unique_ptr<test::SshdFixture> startSshd(benchmark::State& state) {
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

// A loop on real time that blocks until the host answers.
class HostBenchLoop {
 public:
  HostBenchLoop() : loop_(std::make_shared<SystemClock>()) {}

  template <class T>
  T run(Task<T> task) {
    auto future = std::move(task).start();
    while (!future.isCompleted()) loop_.iterate(true);
    return future.value();
  }
  void waitFor(const FutureBase& future) {
    while (!future.isCompleted()) loop_.iterate(true);
  }
  void until(const std::function<bool()>& done) {
    while (!done()) loop_.iterate(true);
  }

 private:
  EventLoop loop_;
};

inline HostKeyFiles benchHostKeys(const test::SshdFixture& sshd) {
  return {sshd.directory() / "bench_user_known_hosts", sshd.directory() / "bench_known_hosts"};
}

}  // namespace vessa
