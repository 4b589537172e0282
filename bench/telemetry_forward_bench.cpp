#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/backend_client/supabase_client.h"
#include "config/backend_client/supabase_http_client.h"
#include "config/backend_client/supabase_inner_client_io.h"
#include "config/backend_client/supabase_route.h"
#include "core/async/clock.h"
#include "core/async/event_loop.h"
#include "core/async/task.h"
#include "core/text/json.h"
#include "database/app_database.h"
#include "domain/devices/device_keys.h"
#include "services/diagnostics/connection_telemetry_host_io.h"
#include "services/ssh/ssh_handle.h"
#include "services/ssh/ssh_session_connector.h"
#include "state/connection/telemetry_forwarding.h"
#include "state/diagnostics/connection_telemetry_host.h"
#include "backend_client.h"
#include "backend_program.h"
#include "bench_directory.h"
#include "bench_loop_wait.h"
#include "bench_sshd.h"
#include "bench_timing.h"
#include "openssh_client.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

constexpr char kEmail[] = "forward-bench@example.com";
constexpr char kDevice[] = "installation-bench-laptop";
constexpr char kChoiceRpc[] = "record_connection_telemetry_choice";

Json choiceParams() {
  return Json{{"p_installation_id", kDevice}, {"p_app_build", 264}, {"p_platform", "linux"},
              {"p_choice", "allow"}, {"p_occurred_at", "2026-12-17T09:00:00.000Z"}, {"p_schema_version", 1}};
}

// The application's own backend client, signed in with the code mailed to
// the bench account.
std::shared_ptr<SupabaseClient> signedInClient(EventLoop& loop, const bench::BackendProgram& server,
                                               bench::BackendClient& mail) {
  auto routes = std::make_shared<SupabaseRouteState>(server.url(), server.proxyUrl());
  auto client = std::make_shared<SupabaseClient>(
      SupabaseClientConfig{server.url(), server.publishableKey()},
      std::make_shared<SupabaseFallbackClient>(routes, createSupabaseInnerClient()), SupabaseAuthStorageOptions{});
  bench::await(loop, client->initialize());
  bench::await(loop, client->signInWithOtp(kEmail, true));
  const auto code = mail.lastCode(kEmail);
  if (!code) throw std::runtime_error("no sign-in code was mailed: " + mail.failure());
  bench::await(loop, client->verifyOtp(kEmail, *code));
  return client;
}

// This computer as the host a laptop of the same account forwards through:
// both devices reported to the local backend, the host's device list
// synced into its database, the bridge and inbox installed in the sshd
// session home, and the inbox answering through its file monitor.
class ForwardingHost {
 public:
  ForwardingHost(EventLoop& loop, const bench::BackendProgram& server, const test::SshdFixture& sshd,
                 const std::shared_ptr<SshHandle>& session)
      : loop_(loop) {
    if (!directory_.valid()) throw std::runtime_error("no temporary directory");
    bench::BackendClient mail(server);
    host_ = signedInClient(loop, server, mail);
    const auto laptop = signedInClient(loop, server, mail);
    userId_ = host_->currentSession()->userId;

    database_ = std::make_shared<AppDatabase>(directory_.file("app.sqlite3"));
    bench::await(loop, database_->ready());
    hostId_ = bench::await(loop, database_->installationId());
    bench::await(loop, host_->rpc("report_device", Json{{"device_installation_id", hostId_},
                                                        {"device_name", "studio"},
                                                        {"device_platform", "linux"},
                                                        {"device_can_host", true}}));
    bench::await(loop, laptop->rpc("report_device", Json{{"device_installation_id", kDevice},
                                                          {"device_name", "laptop"},
                                                          {"device_platform", "linux"},
                                                          {"device_public_key", laptopKey_.publicKey}}));
    const Json listed = bench::await(loop, host_->rpc("list_account_devices", Json::object()));
    bench::await(loop, database_->reconcileDevices({}, std::vector<Json>(listed.begin(), listed.end()), false));

    // The bridge refuses an inbox whose path is not its own canonical one.
    const fs::path home = sshd.home();
    if (fs::canonical(home) != home) throw std::runtime_error("the session home is not a canonical path");
    const auto installed = bench::await(
        loop, session->runWithInput(telemetryForwardInstallCommand(home.string(), home.string()),
                                    telemetryForwardBridgeScript(home.string())));
    if (installed.exitCode != 0) throw std::runtime_error("the bridge did not install: " + installed.stderrText);

    ConnectionTelemetryHostInbox::UserId userId = [host = host_]() -> std::optional<std::string> {
      const auto session = host->currentSession();
      if (!session) return std::nullopt;
      return session->userId;
    };
    ConnectionTelemetryHostInbox::Rpc rpc = [host = host_](std::string name, Json params) {
      return host->rpc(std::move(name), std::move(params));
    };
    inbox_ = ConnectionTelemetryHostInbox::create(database_, telemetryInboxDirectory(home), std::move(userId),
                                                  std::move(rpc));
    std::weak_ptr<ConnectionTelemetryHostInbox> weak = inbox_;
    monitor_ = TelemetryInboxMonitor::watch(inbox_->directory(), [weak] {
      if (auto alive = weak.lock()) spawn(alive->process(), "bench inbox");
    });
  }
  ~ForwardingHost() {
    monitor_.reset();
    if (inbox_) inbox_->dispose();
    bench::runUntil(loop_, [&] { return loop_.externalWork() == 0; });
    if (database_) {
      try {
        bench::await(loop_, database_->close());
      } catch (const std::exception& error) {
        // The directory goes with this object; a database that did not
        // close cleanly leaves nothing behind that a later run reads.
        std::fprintf(stderr, "bench database did not close: %s\n", error.what());
      }
    }
  }
  ForwardingHost(const ForwardingHost&) = delete;
  ForwardingHost& operator=(const ForwardingHost&) = delete;

  // The laptop's whole forwarded call over `session`: the hello that finds
  // the route, then the signed choice, to the backend's acknowledgement.
  Json forwardChoice(const std::shared_ptr<SshHandle>& session) {
    const std::string pem = laptopKey_.privatePem;
    auto finding = telemetryHostRoute(
        session, []() -> Task<bool> { co_return true; }, [pem]() -> Task<std::string> { co_return pem; },
        [] { return true; }, kDevice, hostId_, userId_);
    const auto route = bench::await(loop_, std::move(finding));
    if (!route) throw std::runtime_error("the host offered no forwarding");
    return bench::await(loop_, route->send(kChoiceRpc, choiceParams()));
  }

  const std::string& hostId() const { return hostId_; }

 private:
  EventLoop& loop_;
  bench::BenchDirectory directory_;
  std::shared_ptr<SupabaseClient> host_;
  std::string userId_;
  std::string hostId_;
  std::shared_ptr<AppDatabase> database_;
  const DeviceKeyPair laptopKey_ = generateEd25519KeyPair();
  std::shared_ptr<ConnectionTelemetryHostInbox> inbox_;
  std::unique_ptr<TelemetryInboxMonitor> monitor_;
};

// A fresh OpenSSH login that starts python3 once, as each bridge run does.
double openSshPythonMs(const test::SshdFixture& sshd) {
  const auto started = std::chrono::steady_clock::now();
  const int status = spawnAndWait({"/usr/bin/ssh", "-q", "-F", "/dev/null", "-o", "BatchMode=yes", "-o",
                                   "StrictHostKeyChecking=no", "-o",
                                   "UserKnownHostsFile=" + (sshd.directory() / "anchor_known_hosts").string(), "-i",
                                   sshd.privateKeyPath().string(), "-p", std::to_string(sshd.port()),
                                   sshd.user() + "@127.0.0.1", "python3", "-c", "pass"});
  const double took = millisecondsSince(started);
  if (status != 0) throw std::runtime_error("the OpenSSH anchor failed");
  return took;
}

// A laptop's hello plus one forwarded choice through a host over sshd on
// 127.0.0.1: two bridge runs whose requests the inbox in this process
// answers, the choice recorded by the local backend under the host's
// session. Argument 0 reuses one SSH session, as a connected device does;
// 1 also logs in afresh each time. anchor_ms is the median of fresh OpenSSH
// logins running `python3 -c pass`, taken between the iterations of the
// same run; over_anchor is the median over it (goal: at most 2).
void BM_TelemetryForwardedChoiceThroughHost(benchmark::State& state) {
  const bool freshLogin = state.range(0) == 1;
  auto sshd = startSshd(state);
  if (!sshd) return;
  std::optional<bench::BackendProgram> server;
  if (!bench::startOrSkip(server, state)) return;
  EventLoop loop(std::make_shared<SystemClock>());
  SshSessionConnector connector(benchHostKeys(*sshd));
  const auto login = [&] { return bench::await(loop, connector.connect(sshd->hostConfig(), sshd->privateKey())); };

  std::shared_ptr<SshHandle> session;
  std::optional<ForwardingHost> host;
  std::vector<double> millis;
  std::vector<double> anchors;
  try {
    session = login();
    host.emplace(loop, *server, *sshd, session);
    // One untimed round: the backend's first forwarded call and the page
    // cache of python3 are not what is measured.
    host->forwardChoice(session);
    openSshPythonMs(*sshd);
    for (auto _ : state) {
      const auto started = std::chrono::steady_clock::now();
      std::shared_ptr<SshHandle> used = freshLogin ? login() : session;
      const Json ack = host->forwardChoice(used);
      const double took = millisecondsSince(started);
      if (freshLogin) bench::closeHandle(loop, used);
      if (ack.value("upload_via", "") != "host" || ack.value("forwarder_installation_id", "") != host->hostId()) {
        state.SkipWithError(("the choice did not go through the host: " + toJsonText(ack)).c_str());
        break;
      }
      state.SetIterationTime(took / 1000.0);
      millis.push_back(took);
      anchors.push_back(openSshPythonMs(*sshd));
    }
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
  }
  host.reset();
  if (session) bench::closeHandle(loop, session);
  if (millis.empty() || anchors.empty()) return;
  state.counters["anchor_ms"] = median(anchors);
  state.counters["over_anchor"] = median(millis) / median(anchors);
  bench::reportMedianAndMax(state, std::move(millis));
}
BENCHMARK(BM_TelemetryForwardedChoiceThroughHost)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(15);

}  // namespace
}  // namespace vessa
