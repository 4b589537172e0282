#pragma once

// The two measures every route benchmark takes on a session over its route
// beside a session over the LAN route to the same sshd, alternating, each
// the anchor of the other's figure: a command's round trip and a download.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/async/event_loop.h"
#include "core/base/errors.h"
#include "services/files/file_transfer_service.h"
#include "services/ssh/ssh_handle.h"
#include "bench_loop_wait.h"
#include "bench_timing.h"

namespace vessa::bench::route_measures {

inline constexpr auto kTransferLimit = std::chrono::seconds(300);

// The milliseconds of one `echo x` on the handle; a runtime_error when its
// output is not the command's.
inline double commandMs(EventLoop& loop, const std::shared_ptr<SshHandle>& handle) {
  const auto started = std::chrono::steady_clock::now();
  const std::string output = bench::await(loop, handle->run("echo x"));
  const double took = millisecondsSince(started);
  if (output != "x\n") throw std::runtime_error("the command answered \"" + output + "\"");
  return took;
}

// A command round trip on `route`, alternating with the same command on
// `lan` (anchor_ms); per_anchor is the ratio of the medians.
inline void commandRoundTrips(benchmark::State& state, EventLoop& loop, const std::shared_ptr<SshHandle>& route,
                              const std::shared_ptr<SshHandle>& lan) {
  std::vector<double> ours;
  std::vector<double> anchor;
  try {
    // The first channel of each session pays its one-time costs.
    commandMs(loop, route);
    commandMs(loop, lan);
    for (auto _ : state) {
      ours.push_back(commandMs(loop, route));
      state.SetIterationTime(ours.back() / 1e3);
      anchor.push_back(commandMs(loop, lan));
    }
  } catch (const std::exception& error) {
    return state.SkipWithError(describeError(error).c_str());
  }
  if (ours.empty() || anchor.empty()) return;
  state.counters["median_ms"] = median(ours);
  state.counters["anchor_ms"] = median(anchor);
  state.counters["per_anchor"] = median(ours) / median(anchor);
}

// The whole file to a sink as the transfer bar saves it; the milliseconds
// taken, or none when it came short.
inline std::optional<double> downloadMs(EventLoop& loop, const std::shared_ptr<SshHandle>& handle, std::size_t bytes) {
  std::size_t received = 0;
  const auto started = std::chrono::steady_clock::now();
  bench::await(loop,
               FileTransferService::downloadFile(handle, "~/download.bin",
                                                 [&](Bytes chunk) { received += chunk.size(); }),
               kTransferLimit);
  const double took = millisecondsSince(started);
  if (received != bytes) return std::nullopt;
  return took;
}

// A file of `bytes` in `home` to a sink over `route`, alternating with the
// same download over `lan`; per_anchor is the throughput over the LAN
// route's, from the medians. `name` names the route in a failure.
inline void downloads(benchmark::State& state, EventLoop& loop, const std::filesystem::path& home, std::size_t bytes,
                      const std::shared_ptr<SshHandle>& route, const std::shared_ptr<SshHandle>& lan,
                      const std::string& name) {
  const auto file = home / "download.bin";
  bench::writePatternFile(file, bytes);
  std::vector<double> ours;
  std::vector<double> anchor;
  for (auto _ : state) {
    std::optional<double> taken;
    std::optional<double> anchored;
    try {
      taken = downloadMs(loop, route, bytes);
      if (taken) anchored = downloadMs(loop, lan, bytes);
    } catch (const std::exception& error) {
      state.SkipWithError(describeError(error).c_str());
      break;
    }
    if (!taken || !anchored) {
      state.SkipWithError((taken ? std::string("the LAN download came short")
                                 : "the " + name + " download came short")
                              .c_str());
      break;
    }
    ours.push_back(*taken);
    state.SetIterationTime(*taken / 1e3);
    anchor.push_back(*anchored);
  }
  std::filesystem::remove(file);
  if (ours.empty() || anchor.empty()) return;
  const auto mibPerSecond = [bytes](double milliseconds) {
    return static_cast<double>(bytes) / double(1 << 20) / (milliseconds / 1e3);
  };
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["MiB_per_s"] = mibPerSecond(median(ours));
  state.counters["anchor_MiB_per_s"] = mibPerSecond(median(anchor));
  state.counters["per_anchor"] = median(anchor) / median(ours);
  state.counters["file_MiB"] = static_cast<double>(bytes >> 20);
}

}  // namespace vessa::bench::route_measures
