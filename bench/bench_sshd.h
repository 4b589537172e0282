#pragma once

// The private sshd of the host benchmarks (ssh_handle_bench.cpp builds the
// fixture's source in), and where a benchmark's client keeps its host keys.

#include <benchmark/benchmark.h>

#include <exception>
#include <memory>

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

inline HostKeyFiles benchHostKeys(const test::SshdFixture& sshd) {
  return {sshd.directory() / "bench_user_known_hosts", sshd.directory() / "bench_known_hosts"};
}

}  // namespace vessa
