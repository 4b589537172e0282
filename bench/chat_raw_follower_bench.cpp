#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/event_loop.h"
#include "core/json.h"
#include "data/chat/raw_transcript_store.h"
#include "services/connection/host_connection.h"
#include "services/ssh/ssh_session_connector.h"
#include "state/chat/chat_raw_follower.h"
// Defined by ssh_handle_bench.cpp, which builds the fixture's source in.
#include "../tests/support/sshd_fixture.h"

namespace vessa {
namespace {

using Clock = std::chrono::steady_clock;

// Runs the loop without blocking on it, so a host-side change made between
// iterations is seen as soon as its bytes arrive.
bool spinUntil(EventLoop& loop, const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    if (!loop.iterate(false)) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

std::int64_t storedLength(const RawTranscriptStore& store, const std::string& key) {
  std::error_code error;
  const auto size = std::filesystem::file_size(store.rawFile(key), error);
  return error ? 0 : static_cast<std::int64_t>(size);
}

// The delay from one line appended to a host transcript to its bytes in the
// store, through the live follower over the private sshd. Reported per
// append (manual time) with the median as a counter; the follower batches
// its writes for up to 250 ms, which bounds the delay from below.
void BM_ChatRawFollowerAppendDelay(benchmark::State& state) {
  if (!test::SshdFixture::available()) {
    state.SkipWithError("sshd is not installed");
    return;
  }
  std::optional<test::SshdFixture> sshd;
  try {
    sshd.emplace();
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
    return;
  }
  EventLoop loop(std::make_shared<SystemClock>());
  const std::string key = "bench-host|claude|$HOME/session.jsonl";
  const auto hostFile = sshd->home() / "session.jsonl";
  std::ofstream(hostFile, std::ios::binary) << std::string(4096, 'x') << "\n";
  RawTranscriptStore store(sshd->directory() / "bench_store" / "agent_raw");

  HostConfig host = sshd->hostConfig();
  host.id = "bench-host";
  auto connector = std::make_shared<SshSessionConnector>(
      HostKeyFiles{sshd->directory() / "bench_user_known_hosts", sshd->directory() / "bench_known_hosts"});
  auto connection = std::make_shared<HostConnection>(
      std::make_shared<ChannelNotifier>(std::optional<ConnectionChannel>()), connector, nullptr, host,
      [](std::string, Json) {}, sshd->privateKey());
  connection->start();
  HostConnectionLookup lookup{
      .get =
          [connection](const std::string&) { return Future<std::shared_ptr<HostConnection>>::fromValue(connection); },
      .peek = [connection](const std::string&) { return connection; },
  };
  auto follower = ChatRawFollower::create(key, "$HOME/session.jsonl", host.id, lookup, store, nullptr,
                                          {.tailWindowBytes = ChatRawFollower::kGapSyncBytes});
  follower->start();
  if (!spinUntil(
          loop, [&] { return follower->following(); }, std::chrono::seconds(30))) {
    state.SkipWithError("the follower did not start following");
    follower->dispose();
    connection->dispose();
    return;
  }

  std::vector<double> delays;
  std::int64_t hostSize = static_cast<std::int64_t>(std::filesystem::file_size(hostFile));
  const std::string line = "{\"type\":\"assistant\",\"text\":\"" + std::string(200, 'a') + "\"}\n";
  for (auto _ : state) {
    const auto appendedAt = Clock::now();
    std::ofstream(hostFile, std::ios::binary | std::ios::app) << line;
    hostSize += static_cast<std::int64_t>(line.size());
    if (!spinUntil(
            loop, [&] { return storedLength(store, key) >= hostSize; }, std::chrono::seconds(30))) {
      state.SkipWithError("an append did not reach the store");
      break;
    }
    const std::chrono::duration<double> delay = Clock::now() - appendedAt;
    delays.push_back(delay.count() * 1000);
    state.SetIterationTime(delay.count());
  }
  if (!delays.empty()) {
    std::sort(delays.begin(), delays.end());
    state.counters["median_ms"] = delays[delays.size() / 2];
  }
  follower->dispose();
  connection->dispose();
  std::weak_ptr<ChatRawFollower> gone = follower;
  follower.reset();
  spinUntil(
      loop, [&] { return gone.expired(); }, std::chrono::seconds(10));
}
BENCHMARK(BM_ChatRawFollowerAppendDelay)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vessa
