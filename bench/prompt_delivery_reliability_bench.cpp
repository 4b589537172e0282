#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/async/clock.h"
#include "core/async/event_loop.h"
#include "core/providers/provider_container.h"
#include "core/io/shell_quote.h"
#include "database/app_database.h"
#include "services/connection/host_connection.h"
#include "state/agent_control/agent_tui.h"
#include "state/agent_control/send_outbox.h"
#include "state/app_core/core_providers.h"
#include "state/connection/connection_manager.h"
#include "state/diagnostics/client_events.h"
#include "state/hosts/hosts_provider.h"
#include "support/fake_agent.h"
#include "support/tcp_relay.h"
#include "support/tmux_fixture.h"
#include "bench_sshd.h"
#include "bench_this_computer.h"

namespace vessa {
namespace {

using Clock = std::chrono::steady_clock;

// The full run, asked for with VESSA_PROMPT_DELIVERY_FULL=1, takes about
// 25 minutes; the quick smoke run of the benchmarks sends only a few.
// VESSA_PROMPT_DELIVERY_SENDS sets any count up to the full one.
constexpr int kSends = 1000;
constexpr int kSmokeSends = 5;
// The cuts fall on the same sends at the same moments in every run.
constexpr unsigned kCutSeed = 0x5e11d;
// Share of the sends that meet a cut.
constexpr double kCutShare = 0.1;
// A cut falls this long at most after its send was queued: a delivery over
// the duplex script takes about as long.
constexpr int kCutLatestMs = 700;

const std::string kHostId = "bench-delivery-host";
const std::string kSessionId = "9c41d7e2-5b3a-4f60-8e1d-2a7b6c5d4e3f";

int sendCount() {
  if (const char* full = std::getenv("VESSA_PROMPT_DELIVERY_FULL"); full != nullptr && std::string(full) == "1") {
    return kSends;
  }
  const char* lowered = std::getenv("VESSA_PROMPT_DELIVERY_SENDS");
  if (lowered == nullptr) return kSmokeSends;
  const int count = std::atoi(lowered);
  return count > 0 && count < kSends ? count : kSends;
}

void spinFor(EventLoop& loop, std::chrono::milliseconds span) {
  spinUntil(loop, [] { return false; }, span);
}

enum class Cut { killHard, restart, severLink, ignoreEnters };
constexpr std::array<const char*, 4> kCutNames = {"kill", "restart", "sever", "ignore_enters"};

// A Claude session of the fake agent in tmux on the private sshd. Every
// start of the agent (also the application's own resumes) writes each taken
// prompt as a Claude user line into the session's transcript, which the
// check after a cut delivery reads.
class DeliveryHost {
 public:
  DeliveryHost()
      : sshd_(test::SshdOptions{.sessionHome = tmux_.home(), .tmuxTmpDir = tmux_.tmuxTmpDir()}),
        relay_(sshd_.port()) {
    const auto home = tmux_.home();
    std::filesystem::create_directories(home / ".vessalink/bin");
    std::filesystem::create_directories(home / ".fake");
    std::filesystem::create_directories(transcript().parent_path());
    // Named like the CLI, so that host probes see `claude` running.
    std::filesystem::create_symlink(test::fakeAgentBinary(), home / ".fake/claude");
    const auto launcher = home / ".vessalink/bin/claude";
    std::ofstream(launcher) << "#!/bin/sh\nexec " << shellQuote((home / ".fake/claude").string())
                            << " --claude-transcript " << shellQuote(transcript().string()) << " \"$@\"\n";
    std::filesystem::permissions(launcher, std::filesystem::perms::owner_all);
    session_.agent = AgentKind::claude;
    session_.id = kSessionId;
    session_.filePath = transcript().string();
    tmux_.newSession(tmuxName(), agentCommand(""));
  }

  // The agent in the session's pane is replaced by one that misses its
  // first Enter.
  void restartAgentMissingEnter() {
    tmux_.tmux({"respawn-pane", "-k", "-t", tmuxName(), agentCommand("--ignore-enters 1")});
    tmux_.waitForPane(tmuxName(), [](const std::string& pane) { return pane.find("│ ❯") != std::string::npos; });
  }

  std::filesystem::path transcript() const {
    return tmux_.home() / ".claude/projects/-w" / (kSessionId + ".jsonl");
  }
  std::filesystem::path agentLog() const { return tmux_.home() / "fake-claude.jsonl"; }
  std::string tmuxName() const { return "vc-" + kSessionId.substr(0, 8); }
  const AgentSessionRef& session() const { return session_; }
  test::SshdFixture& sshd() { return sshd_; }
  test::TcpRelay& relay() { return relay_; }

 private:
  std::string agentCommand(const std::string& arguments) const {
    return shellQuote((tmux_.home() / ".vessalink/bin/claude").string()) + " " + arguments + " --resume " +
           shellQuote(kSessionId);
  }

  // In this order: the server's sessions end before tmux does.
  test::TmuxFixture tmux_;
  test::SshdFixture sshd_;
  test::TcpRelay relay_;
  AgentSessionRef session_;
};

struct SendRecord {
  std::string id;
  std::string text;
  // The first delivery's end, and whether the agent had taken the prompt by then.
  SendAttemptStatus firstStatus = SendAttemptStatus::queued;
  std::optional<SendFailureKind> firstFailure;
  bool takenAtFirstEnd = false;
  // The last delivery's end.
  SendAttemptStatus status = SendAttemptStatus::queued;
  int resends = 0;
  // The cut that fell while the first delivery was on its way.
  std::optional<Cut> interruptedBy;
};

std::optional<SendAttempt> attemptOf(const SendOutboxNotifier& outbox, const AgentSessionKey& key,
                                     const std::string& id) {
  for (const SendAttempt& attempt : *outbox.attemptsFor(key)) {
    if (attempt.id == id) return attempt;
  }
  return std::nullopt;
}

bool ended(const std::optional<SendAttempt>& attempt) {
  return !attempt || attempt->status == SendAttemptStatus::delivered ||
         attempt->status == SendAttemptStatus::failed;
}

// How often the agent took each prompt, from its own log.
std::map<std::string, int> takenPrompts(const std::filesystem::path& agentLog) {
  std::map<std::string, int> taken;
  for (const auto& prompt : test::fakeAgentPrompts(agentLog)) ++taken[prompt];
  return taken;
}
int timesTaken(const std::map<std::string, int>& taken, const std::string& text) {
  const auto found = taken.find(text);
  return found == taken.end() ? 0 : found->second;
}

std::string endName(SendAttemptStatus status, bool taken) {
  if (status == SendAttemptStatus::delivered) return taken ? "delivered" : "lost";
  return taken ? "arrived_but_failed" : "failed";
}

// A user who notices a failed send after the next one: it is sent again,
// oldest first, at most this often; one the chat shows arrived is dropped.
constexpr int kResendsPerSend = 3;

// Prompts sent one after another through the send outbox to the fake agent
// over sshd, while cuts fall at random moments from a fixed seed: sshd
// killed (and started again after a pause), sshd restarted, the link's TCP
// connection severed at a relay, and the agent replaced by one that misses
// its first Enter. A failed send is sent again after the next one, as a user
// would. One iteration. Counters: `lost`, a send shown delivered that the
// agent never took on its own; `duplicated`, one it took twice;
// `arrived_but_failed`, one shown failed that it had taken; `gave_up`, one
// still failed after its resends; per cut, how the delivery it cut ended
// (`<cut>_delivered`, `<cut>_failed`, `<cut>_arrived_but_failed`,
// `<cut>_lost`).
void BM_PromptDeliveryUnderCuts(benchmark::State& state) {
  if (!test::SshdFixture::available() || !test::TmuxFixture::available()) {
    state.SkipWithError("sshd or tmux is not installed");
    return;
  }
  std::unique_ptr<DeliveryHost> host;
  try {
    host = std::make_unique<DeliveryHost>();
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
    return;
  }
  EventLoop loop(std::make_shared<SystemClock>());
  PathRoots roots;
  roots.applicationSupport = host->sshd().directory() / "app" / "support";
  roots.home = host->sshd().directory() / "app";
  auto container = std::make_unique<ProviderContainer>(std::vector<ProviderOverride>{
      pathProviderProvider.overrideWithValue(std::make_shared<const PathProvider>(PathProvider::withRoots(roots))),
      hostsProvider.overrideWith([] { return std::make_shared<ThisComputerAs>(kHostId); }),
      // Through the relay, so that the link can be cut under the application.
      localConnectorProvider.overrideWithValue(
          std::make_shared<SshdAsThisComputer>(host->sshd(), kHostId, host->relay().port())),
      hostIntegrationHooksProvider.overrideWithValue(std::make_shared<const HostIntegrationHooks>()),
      clientEventsProvider.overrideWithValue(std::make_shared<DroppedClientEvents>()),
      databaseProvider.overrideWith([file = *roots.applicationSupport / AppDatabase::fileName](Ref ref) {
        std::filesystem::create_directories(file.parent_path());
        auto database = std::make_shared<AppDatabase>(file);
        ref.onDispose([database] { spawn(database->close(), "database close"); });
        return database;
      }),
  });
  auto outbox = container->read(sendOutboxProvider.notifier());
  const AgentSessionKey key = agentSessionKeyOf(kHostId, host->session());
  const SendContext context{.hostId = kHostId, .projectPath = "/w", .session = host->session(), .sessionInTmux = true};
  const auto restored = outbox->restored();
  if (!spinUntil(loop, [&] { return restored.isCompleted(); }, std::chrono::seconds(30))) {
    state.SkipWithError("the outbox did not restore");
    return;
  }
  auto connecting = container->read(connectionManagerProvider)->get(kHostId);
  if (!spinUntil(loop, [&] { return connecting.isCompleted(); }, std::chrono::seconds(30)) ||
      connecting.hasError()) {
    state.SkipWithError("the host's connection was not made");
    return;
  }
  const auto connection = connecting.value();
  // As a user sends once the chat shows the host connected again.
  const auto waitConnected = [&] {
    if (spinUntil(loop, [&] { return connection->currentHandle() != nullptr; }, std::chrono::seconds(60))) return;
    connection->retryNow();
    spinUntil(loop, [&] { return connection->currentHandle() != nullptr; }, std::chrono::seconds(60));
  };
  std::map<std::string, std::int64_t> counters;
  const auto waitEnd = [&](const std::string& id) {
    if (!spinUntil(loop, [&] { return ended(attemptOf(*outbox, key, id)); }, std::chrono::seconds(120))) {
      ++counters["never_ended"];
    }
    const auto attempt = attemptOf(*outbox, key, id);
    // A delivered attempt may be gone from the list already.
    return attempt ? attempt->status : SendAttemptStatus::delivered;
  };

  const int sends = sendCount();
  std::mt19937 random(kCutSeed);
  std::bernoulli_distribution meetsCut(kCutShare);
  std::uniform_int_distribution<int> cutKind(0, static_cast<int>(kCutNames.size()) - 1);
  std::uniform_int_distribution<int> cutDelayMs(0, kCutLatestMs);
  std::uniform_int_distribution<int> downMs(200, 1500);
  std::vector<SendRecord> records;
  records.reserve(static_cast<std::size_t>(sends));
  std::vector<std::size_t> toResend;
  const auto runStarted = Clock::now();

  const auto resendFailed = [&] {
    std::vector<std::size_t> still;
    for (const std::size_t index : toResend) {
      SendRecord& record = records[index];
      const bool arrived = timesTaken(takenPrompts(host->agentLog()), record.text) > 0;
      if (arrived || record.resends == kResendsPerSend) {
        outbox->drop(key, record.id);
        continue;
      }
      waitConnected();
      ++record.resends;
      ++counters["resends"];
      outbox->retry(key, record.id);
      record.status = waitEnd(record.id);
      if (record.status == SendAttemptStatus::failed) still.push_back(index);
    }
    toResend = std::move(still);
  };

  for (auto _ : state) {
    for (int i = 0; i < sends; ++i) {
      SendRecord record;
      record.text = "Bench prompt " + std::to_string(i) + "\nwith a second line";
      std::optional<Cut> cut;
      if (meetsCut(random)) cut = static_cast<Cut>(cutKind(random));
      const auto cutAt = Clock::now() + std::chrono::milliseconds(cutDelayMs(random));
      const auto down = std::chrono::milliseconds(downMs(random));
      if (cut) ++counters[std::string(kCutNames[static_cast<int>(*cut)]) + "_cuts"];
      if (cut == Cut::ignoreEnters) {
        host->restartAgentMissingEnter();
        record.interruptedBy = cut;
      }

      waitConnected();
      record.id = outbox->enqueue(context, key, record.text);
      if (cut && cut != Cut::ignoreEnters) {
        spinUntil(loop, [&] { return Clock::now() >= cutAt; }, std::chrono::milliseconds(kCutLatestMs + 100));
        const auto now = attemptOf(*outbox, key, record.id);
        if (now && now->status == SendAttemptStatus::sending) record.interruptedBy = cut;
        switch (*cut) {
          case Cut::killHard:
            host->sshd().killHard();
            spinFor(loop, down);
            host->sshd().restart();
            break;
          case Cut::restart: host->sshd().restart(); break;
          case Cut::severLink: host->relay().sever(); break;
          case Cut::ignoreEnters: break;
        }
      }
      record.firstStatus = record.status = waitEnd(record.id);
      const auto attempt = attemptOf(*outbox, key, record.id);
      record.firstFailure = attempt ? attempt->failure : std::nullopt;
      record.takenAtFirstEnd = timesTaken(takenPrompts(host->agentLog()), record.text) > 0;
      if (record.firstStatus == SendAttemptStatus::failed) {
        ++counters["failed_" +
                   std::string(enumName(record.firstFailure.value_or(SendFailureKind::unreachable)))];
      }
      // The delivered list stays short; a failed attempt waits for its resend.
      if (record.firstStatus == SendAttemptStatus::delivered) outbox->drop(key, record.id);
      resendFailed();
      if (record.firstStatus == SendAttemptStatus::failed) toResend.push_back(records.size());
      records.push_back(std::move(record));
    }
    resendFailed();
  }

  const auto taken = takenPrompts(host->agentLog());
  for (const SendRecord& record : records) {
    const int times = timesTaken(taken, record.text);
    if (times > 1) ++counters["duplicated"];
    if (record.status == SendAttemptStatus::delivered && times == 0) ++counters["lost"];
    if (record.status == SendAttemptStatus::failed && times == 0) ++counters["gave_up"];
    if (record.firstStatus == SendAttemptStatus::failed && (record.takenAtFirstEnd || (times > 0 && record.resends == 0))) {
      ++counters["arrived_but_failed"];
    }
    if (record.interruptedBy) {
      ++counters[std::string(kCutNames[static_cast<int>(*record.interruptedBy)]) + "_" +
                 endName(record.firstStatus, record.takenAtFirstEnd)];
    }
  }
  state.counters["sends"] = static_cast<double>(records.size());
  for (const char* always : {"lost", "duplicated", "arrived_but_failed", "gave_up"}) state.counters[always] = 0;
  for (const auto& [name, count] : counters) state.counters[name] = static_cast<double>(count);
  state.counters["run_s"] = std::chrono::duration<double>(Clock::now() - runStarted).count();

  container->read(connectionManagerProvider)->disposeAll();
  container->flush();
  outbox.reset();
  container.reset();
  spinUntil(loop, [&] { return loop.externalWork() == 0; }, std::chrono::seconds(10));
}
BENCHMARK(BM_PromptDeliveryUnderCuts)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace vessa
