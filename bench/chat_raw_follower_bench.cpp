/*
 * Measures how long a line appended to a transcript on a host takes to arrive, first in the local
 * raw store and then in the data a chat shows. Both benchmarks start a private sshd, wait for a
 * live follower, then append one line at a time and turn the event loop until it shows up. The
 * first wires the follower to a connection by hand; the second lets a provider container build the
 * route. Both dispose and then turn the loop for leftover work, since the loop is destroyed on
 * return.
 */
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

#include "core/async/clock.h"
#include "core/async/event_loop.h"
#include "core/text/json.h"
#include "core/providers/provider_container.h"
#include "data/chat/raw_transcript_store.h"
#include "services/connection/host_connection.h"
#include "services/ssh/ssh_session_connector.h"
#include "state/app_core/core_providers.h"
#include "state/chat/chat_data_route.h"
#include "state/chat/chat_raw_follower.h"
#include "state/chat/chat_session_stream.h"
#include "state/connection/connection_manager.h"
#include "state/diagnostics/client_events.h"
#include "state/hosts/hosts_provider.h"
#include "bench_sshd.h"
#include "bench_this_computer.h"

namespace vessa {
namespace {

using Clock = std::chrono::steady_clock;

// One delay per append, reported as the iteration's time; the median as a counter.
void recordDelay(benchmark::State& state, std::vector<double>& delays, Clock::time_point appendedAt) {
  const std::chrono::duration<double> delay = Clock::now() - appendedAt;
  // The list is in milliseconds and the iteration time in seconds: a delay of 0.26 s is stored as
  // 260 and reported as 0.26.
  delays.push_back(delay.count() * 1000);
  state.SetIterationTime(delay.count());
}
void reportMedian(benchmark::State& state, std::vector<double> delays) {
  if (delays.empty()) return;
  std::sort(delays.begin(), delays.end());
  state.counters["median_ms"] = delays[delays.size() / 2];
}

// A file that does not exist yet counts as 0 bytes instead of throwing, so a caller can poll
// before the first write.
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
  auto sshd = startSshd(state);
  if (!sshd) return;
  EventLoop loop(std::make_shared<SystemClock>());
  const std::string key = "bench-host|claude|$HOME/session.jsonl";
  const auto hostFile = sshd->home() / "session.jsonl";
  std::ofstream(hostFile, std::ios::binary) << std::string(4096, 'x') << "\n";
  RawTranscriptStore store(sshd->directory() / "bench_store" / "agent_raw");

  HostConfig host = sshd->hostConfig();
  host.id = "bench-host";
  auto connector = std::make_shared<SshSessionConnector>(benchHostKeys(*sshd));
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
  // An append made before the follower is attached could arrive with the initial copy, and its
  // delay would not be that of live following.
  if (!spinUntil(
          loop, [&] { return follower->following(); }, std::chrono::seconds(30))) {
    state.SkipWithError("the follower did not start following");
    follower->dispose();
    connection->dispose();
    return;
  }

  std::vector<double> delays;
  // The host file begins at 4097 bytes and each line adds 231, so the first append waits for 4328
  // stored bytes. Comparing lengths relies on the store holding the file from its first byte.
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
    recordDelay(state, delays, appendedAt);
  }
  reportMedian(state, std::move(delays));
  follower->dispose();
  connection->dispose();
  // Pending work may still own the follower. The weak pointer tells when the last owner has let
  // go, and the loop turns until then, for at most 10 s.
  std::weak_ptr<ChatRawFollower> gone = follower;
  follower.reset();
  spinUntil(
      loop, [&] { return gone.expired(); }, std::chrono::seconds(10));
}
BENCHMARK(BM_ChatRawFollowerAppendDelay)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);


// The host list, the connector and the session key all use this id, so that they name the same
// host.
const std::string kHostId = "bench-chat-host";
const std::string kSessionId = "5b0c6d1e-2f3a-4b5c-8d9e-0a1b2c3d4e5f";

std::string promptLine(int n) {
  return R"({"type":"user","sessionId":")" + kSessionId + R"(","uuid":"bench-)" + std::to_string(n) +
         R"(","timestamp":"2026-01-01T10:00:00.000Z","message":{"role":"user","content":"bench prompt )" +
         std::to_string(n) + "\"}}\n";
}

// Looks at the newest block alone: missing data, no blocks or a last block of another kind all
// mean "not yet". The text must stay in step with what promptLine(n) writes.
bool endsWithPrompt(const ChatSessionData* data, int n) {
  if (data == nullptr || data->blocks->empty()) return false;
  const auto* prompt = data->blocks->back()->as<UserTextBlock>();
  return prompt != nullptr && prompt->text == "bench prompt " + std::to_string(n);
}

// The delay from one line an agent appends to its transcript on a host to
// the chat's next frame: the live follower over the private sshd stores the
// bytes, the chat stream re-reads the store and parses its window, as the
// chat screen watches it. Reported per append (manual time) with the median
// as a counter. Each line comes well after the previous frame: frames of a
// short chat are paced to two a second, which back-to-back lines would wait
// for as well.
void BM_ChatHostAppendToFrame(benchmark::State& state) {
  auto sshd = startSshd(state);
  if (!sshd) return;
  EventLoop loop(std::make_shared<SystemClock>());
  const auto hostFile = sshd->home() / ".claude/projects/bench" / (kSessionId + ".jsonl");
  std::filesystem::create_directories(hostFile.parent_path());
  int lines = 0;
  {
    // The inner scope closes the file before anything reads it. lines ends at 200, the number of
    // the next prompt, so the last one written is 199.
    std::ofstream transcript(hostFile, std::ios::binary);
    for (; lines < 200; ++lines) transcript << promptLine(lines);
  }

  PathRoots roots;
  roots.applicationSupport = sshd->directory() / "app" / "support";
  roots.home = sshd->directory() / "app";
  auto container = std::make_unique<ProviderContainer>(std::vector<ProviderOverride>{
      pathProviderProvider.overrideWithValue(std::make_shared<const PathProvider>(PathProvider::withRoots(roots))),
      hostsProvider.overrideWith([] { return std::make_shared<ThisComputerAs>(kHostId); }),
      localConnectorProvider.overrideWithValue(std::make_shared<SshdAsThisComputer>(*sshd, kHostId)),
      hostIntegrationHooksProvider.overrideWithValue(std::make_shared<const HostIntegrationHooks>()),
      clientEventsProvider.overrideWithValue(std::make_shared<DroppedClientEvents>()),
      chatPostgresEnabledProvider.overrideWithValue(std::make_shared<const bool>(false)),
  });
  const ChatSessionKey key{AgentKind::claude, "$HOME/.claude/projects/bench/" + kSessionId + ".jsonl", kHostId};
  std::shared_ptr<const ChatSessionData> shown;
  auto watch = container->listen(
      chatSessionProvider(key),
      [&shown](const auto&, const AsyncValue<ChatSessionData>& next) {
        if (next.hasValue()) shown = next.sharedValue();
      },
      true);
  const auto following = [&] { return container->read(chatRawFollowerProvider(key))->following(); };
  // Both conditions are needed: the text could already be shown from a first copy while the
  // follower is not yet attached.
  if (!spinUntil(
          loop, [&] { return endsWithPrompt(shown.get(), lines - 1) && following(); }, std::chrono::seconds(60))) {
    state.SkipWithError("the chat did not show the transcript and follow it");
  }

  std::vector<double> delays;
  for (auto _ : state) {
    // Leaves before the first append if the wait above ended without the transcript on show, so
    // that no delay is taken from a chat that never came up.
    if (delays.empty() && !endsWithPrompt(shown.get(), lines - 1)) break;
    // The condition is never true, so this spends the full 700 ms, longer than the 500 ms between
    // paced frames, with the loop still running. It comes before appendedAt and is not measured.
    spinUntil(loop, [] { return false; }, std::chrono::milliseconds(700));
    const auto appendedAt = Clock::now();
    std::ofstream(hostFile, std::ios::binary | std::ios::app) << promptLine(lines);
    // The first round appends prompt 200, waits for that number and leaves lines at 201.
    const int wanted = lines++;
    if (!spinUntil(loop, [&] { return endsWithPrompt(shown.get(), wanted); }, std::chrono::seconds(30))) {
      state.SkipWithError("an append did not reach the chat");
      break;
    }
    recordDelay(state, delays, appendedAt);
  }
  reportMedian(state, std::move(delays));
  // disposeAll() is reached through the container, so the container is reset after it. The loop
  // then turns until its external work is 0, while the loop and sshd still exist.
  watch.close();
  container->read(connectionManagerProvider)->disposeAll();
  container->flush();
  container.reset();
  spinUntil(loop, [&] { return loop.externalWork() == 0; }, std::chrono::seconds(10));
}
BENCHMARK(BM_ChatHostAppendToFrame)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vessa
