// The relay routes to a host without a direct path, each figure beside its
// anchor from the same run on the same sshd. The hosted relay: a client of
// the account at the local backend program asks its relay for the host,
// whose relay agent hands the session to its listener; the account relay
// hop: another device's listener on 127.0.0.1 takes the hop on to the sshd.
//
// Goals: a 200 MiB download through the hosted relay at 0.5x the throughput
// of OpenSSH's `scp -O` straight from the sshd or more, through the account
// relay hop at 0.8x or more; a connect through the hosted relay within 3x
// (median) a direct connect over TCP to the sshd.
//
// VESSA_RELAY_BENCH_FULL=1 moves 200 MiB five times and connects fifteen
// times; the quick smoke run of the test script moves 8 MiB once and
// connects three times.

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "config/backend_client/supabase_client.h"
#include "config/backend_client/supabase_http_client.h"
#include "config/backend_client/supabase_inner_client_io.h"
#include "config/backend_client/supabase_route.h"
#include "config/backend_client/supabase_runtime.h"
#include "core/async/clock.h"
#include "core/async/event_loop.h"
#include "core/async/timer.h"
#include "core/providers/provider_container.h"
#include "data/keyring/key_store.h"
#include "data/keyring/secret_file_fallback.h"
#include "database/app_database.h"
#include "domain/devices/device_keys.h"
#include "services/devices/device_key_authorized_keys.h"
#include "services/files/file_transfer_service.h"
#include "services/reachable/app_auth_connect.h"
#include "services/reachable/reachable_listener_host.h"
#include "services/ssh/ssh_session_connector.h"
#include "state/account_sync/account_sync.h"
#include "state/app_core/app_visibility.h"
#include "state/app_core/core_providers.h"
#include "state/auth/auth_providers.h"
#include "state/backend_client/backend_client_provider.h"
#include "state/backend_client/relay_http_client_provider.h"
#include "state/connection/hosted_relay.h"
#include "state/device_keys/device_key_providers.h"
#include "state/devices/device_heartbeat.h"
#include "state/devices/own_device_report.h"
#include "state/host_setup/host_setup_checks.h"
#include "state/hosts/account_hosts_provider.h"
#include "state/reachable/reachable_listener_provider.h"
#include "state/reachable/relay_agent.h"
#include "state/sync/downlink_sync.h"
#include "backend_client.h"
#include "backend_program.h"
#include "bench_loop_wait.h"
#include "support/closed_port.h"
#include "bench_sshd.h"
#include "bench_timing.h"
#include "openssh_client.h"

namespace vessa::bench {
namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

constexpr char kEmail[] = "relay@example.com";
constexpr auto kTransferLimit = std::chrono::seconds(300);

bool fullRun() { return bench::switchedOn("VESSA_RELAY_BENCH_FULL"); }
const std::size_t kDownloadBytes = (fullRun() ? std::size_t{200} : std::size_t{8}) << 20;
const int kDownloadRuns = fullRun() ? 5 : 1;
const int kConnectRuns = fullRun() ? 15 : 3;

using bench::await;
using bench::closeHandle;
using bench::runUntil;


double mibPerSecond(double milliseconds) {
  return static_cast<double>(kDownloadBytes) / double(1 << 20) / (milliseconds / 1e3);
}

// The whole file to a sink as the transfer bar saves it; the milliseconds
// taken, or none when it came short.
std::optional<double> downloadMs(EventLoop& loop, const std::shared_ptr<SshHandle>& handle) {
  std::size_t received = 0;
  const auto started = SteadyClock::now();
  await(loop,
        FileTransferService::downloadFile(handle, "~/download.bin", [&](Bytes chunk) { received += chunk.size(); }),
        kTransferLimit);
  const double took = millisecondsSince(started);
  if (received != kDownloadBytes) return std::nullopt;
  return took;
}

// OpenSSH's `scp -O` of the same file straight from the sshd over a live
// ControlMaster, so it pays no handshake either.
std::optional<double> scpMs(const ControlMaster& master, const fs::path& file) {
  const auto started = SteadyClock::now();
  if (spawnAndWait(master.scp(master.remote(file.string()), "/dev/null")) != 0) return std::nullopt;
  return millisecondsSince(started);
}

// Alternating runs of one download and its scp anchor; per_anchor is the
// throughput over scp's, from the medians.
void downloadBesideScp(benchmark::State& state, EventLoop& loop, const std::shared_ptr<SshHandle>& handle,
                       const test::SshdFixture& sshd) {
  const fs::path file = sshd.home() / "download.bin";
  bench::writePatternFile(file, kDownloadBytes);
  ControlMaster master(sshd);
  if (!master.ready()) return state.SkipWithError("ssh could not reach the test server");
  std::vector<double> ours;
  std::vector<double> scp;
  for (auto _ : state) {
    std::optional<double> took;
    try {
      took = downloadMs(loop, handle);
    } catch (const std::exception& error) {
      state.SkipWithError(error.what());
      break;
    }
    if (!took) {
      state.SkipWithError("download came short");
      break;
    }
    ours.push_back(*took);
    state.SetIterationTime(*took / 1e3);
    const auto anchor = scpMs(master, file);
    if (!anchor) {
      state.SkipWithError("scp failed");
      break;
    }
    scp.push_back(*anchor);
  }
  fs::remove(file);
  if (ours.empty() || scp.empty()) return;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDownloadBytes));
  state.counters["MiB_per_s"] = mibPerSecond(median(ours));
  state.counters["anchor_MiB_per_s"] = mibPerSecond(median(scp));
  state.counters["per_anchor"] = median(scp) / median(ours);
  state.counters["file_MiB"] = static_cast<double>(kDownloadBytes >> 20);
}

// ---- the hosted relay

// The installation's keyring: a benchmark has no desktop session to ask.
class MemoryKeyring final : public SecureKeyring {
 public:
  std::optional<std::string> read(const std::string& key) override {
    std::lock_guard lock(mutex_);
    const auto found = items_.find(key);
    if (found == items_.end()) return std::nullopt;
    return found->second;
  }
  void write(const std::string& key, const std::string& value) override {
    std::lock_guard lock(mutex_);
    items_[key] = value;
  }
  void remove(const std::string& key) override {
    std::lock_guard lock(mutex_);
    items_.erase(key);
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> items_;
};

// One computer of the account at the local backend, its container running
// the account's sync as the application does, with every file it writes
// (database, keys, authorized_keys) in its own directory and no probe of
// this machine's keyring or port 22.
class RelayComputer {
 public:
  RelayComputer(EventLoop& loop, const BackendProgram& server, const std::string& label,
                std::vector<ProviderOverride> more)
      : loop_(loop) {
    std::string pattern = (fs::temp_directory_path() / "vessa-relay-bench-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
    const fs::path home = dir_ / "home";
    fs::create_directories(home);
    auto routes = std::make_shared<SupabaseRouteState>(server.url(), server.proxyUrl());
    client_ = std::make_shared<SupabaseClient>(
        SupabaseClientConfig{server.url(), server.publishableKey()},
        std::make_shared<SupabaseFallbackClient>(routes, createSupabaseInnerClient()), SupabaseAuthStorageOptions{});
    PathRoots roots;
    roots.applicationSupport = dir_ / "support";
    roots.config = dir_ / "config";
    roots.cache = dir_ / "cache";
    roots.temp = dir_ / "tmp";
    roots.home = home;
    const auto file = dir_ / AppDatabase::fileName;
    const auto directory = dir_;
    std::vector<ProviderOverride> overrides{
        backendClientProvider.overrideWithValue(SupabaseRuntime::startedWith(client_)),
        pathProviderProvider.overrideWithValue(std::make_shared<const PathProvider>(PathProvider::withRoots(roots))),
        databaseProvider.overrideWith([file](Ref ref) {
          auto database = std::make_shared<AppDatabase>(file);
          ref.onDispose([database] { spawn(AppDatabase::closeWhenStarted(database), "database close"); });
          return database;
        }),
        keyStoreProvider.overrideWithValue(std::make_shared<const KeyStore>(
            std::make_shared<LinuxSecretFallbackStore>([directory] { return directory / "secrets"; }),
            std::make_shared<MemoryKeyring>())),
        authorizedKeysFileProvider.overrideWithValue(
            std::make_shared<AuthorizedKeysFile>([home]() -> std::optional<fs::path> { return home; })),
        localDeviceIdentityProvider.overrideWithValue(std::make_shared<const LocalDeviceIdentity>(
            LocalDeviceIdentity{label, DeviceSemantics{label, std::nullopt}})),
        appVisibleProvider.overrideWithValue(std::make_shared<ValueNotifier<bool>>(true)),
        hostSetupProbeProvider.overrideWithValue(
            std::make_shared<const HostSetupProbe>([](const Ref&) -> Task<HostSetupProbeAnswers> {
              HostSetupProbeAnswers answers;
              answers.signedIn = true;
              answers.secureStorage = "available";
              answers.autostart = "enabled";
              answers.tmux = "installed";
              co_return answers;
            })),
        hostKeyscanProvider.overrideWith([](Ref) {
          return std::make_shared<HostKeyscanCache>([]() -> Task<std::string> { co_return std::string(); });
        }),
    };
    for (auto& override : more) overrides.push_back(std::move(override));
    container_ = std::make_unique<ProviderContainer>(std::move(overrides));
    watches_.push_back(container_->listen(authUserProvider, [](const auto&, const auto&) {}));
    watches_.push_back(container_->listen(accountHostsProvider, [](const auto&, const auto&) {}));
    container_->read(accountSyncProvider);
    container_->read(hostProjectrterProvider);
  }
  ~RelayComputer() {
    watches_.clear();
    container_.reset();
    runUntil(loop_, [&] { return loop_.externalWork() == 0; });
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  RelayComputer(const RelayComputer&) = delete;
  RelayComputer& operator=(const RelayComputer&) = delete;

  ProviderContainer& container() { return *container_; }

  void signIn(BackendClient& mail) {
    await(loop_, client_->initialize());
    await(loop_, client_->signInWithOtp(kEmail, true));
    const auto code = mail.lastCode(kEmail);
    if (!code) throw std::runtime_error("no sign-in code: " + mail.failure());
    await(loop_, client_->verifyOtp(kEmail, *code));
    if (!runUntil(loop_, [&] {
          const auto* user = container_->read(authUserProvider).valueOrNull();
          return user != nullptr && user->has_value();
        })) {
      throw std::runtime_error("the sign-in never reached the container");
    }
  }
  // Lets a round in progress end, then runs one whole round: this device
  // reported, the account's devices stored.
  void pull() {
    auto sync = container_->read(downlinkSyncProvider);
    if (!runUntil(loop_, [&] { return !sync->isRunning(); })) throw std::runtime_error("a sync round never ended");
    await(loop_, sync->request(DownlinkReason::manual));
    if (!runUntil(loop_, [&] { return !sync->isRunning(); })) throw std::runtime_error("a sync round never ended");
  }
  std::string installationId() { return await(loop_, container_->read(databaseProvider)->installationId()); }
  DeviceKeyPair deviceKey() {
    return await(loop_, container_->read(deviceKeyProvider.future()));
  }
  std::string accessToken() const {
    const auto session = client_->currentSession();
    if (!session) throw std::runtime_error("signed out");
    return session->accessToken;
  }
  void keep(ProviderSubscription watch) { watches_.push_back(std::move(watch)); }

 private:
  EventLoop& loop_;
  fs::path dir_;
  std::shared_ptr<SupabaseClient> client_;
  std::unique_ptr<ProviderContainer> container_;
  std::vector<ProviderSubscription> watches_;
};

// Two signed-in computers of one account: a host whose relay agent holds
// the relay's control socket and whose listener pipes to the sshd, and a
// client whose device key that sshd lets in.
class HostedRelayAccount {
 public:
  explicit HostedRelayAccount(std::unique_ptr<test::SshdFixture> sshd) : sshd_(std::move(sshd)) {
    const int sshPort = sshd_->port();
    const std::string relayUrl = server_.url();
    auto relayOverrides = [&] {
      return std::vector<ProviderOverride>{
          relayBaseUrlProvider.overrideWithValue(std::make_shared<const std::string>(relayUrl)),
          localSshPortProvider.overrideWithValue(std::make_shared<const int>(sshPort)),
          reachableGuaListerProvider.overrideWithValue(std::make_shared<const ReachableGuaLister>(
              []() -> Task<std::vector<ReachableGua>> { co_return std::vector<ReachableGua>{}; })),
      };
    };
    host_.emplace(loop_, server_, "host", relayOverrides());
    client_.emplace(loop_, server_, "client", relayOverrides());
    host_->signIn(mail_);
    client_->signIn(mail_);
    client_->pull();
    host_->pull();
    hostId_ = host_->installationId();
    clientId_ = client_->installationId();
    hostKey_ = host_->deviceKey();
    clientKey_ = client_->deviceKey();
    std::ofstream(sshd_->directory() / "authorized_keys", std::ios::app) << clientKey_.publicKey << "\n";
    auto& container = host_->container();
    host_->keep(container.listen(relayAgentProvider, [](const auto&, const auto&) {}));
    auto agent = container.read(relayAgentProvider);
    if (!runUntil(loop_, [&] { return agent->isConnected(); })) {
      throw std::runtime_error("the host's relay agent never held its control socket");
    }
    agent_ = agent;
    auto listener = container.read(reachableListenerProvider);
    if (!runUntil(loop_, [&] { return listener->host() && listener->host()->isAuthorizedInstallation(clientId_); })) {
      throw std::runtime_error("the host's listener never let the client in");
    }
  }

  EventLoop& loop() { return loop_; }
  const test::SshdFixture& sshd() const { return *sshd_; }
  // Sessions the host's agent took from the relay: proof that a login
  // went through it.
  std::size_t sessionsRelayed() const { return agent_->sessionsHandedOver(); }

  // The relay's data socket to the host, the device-key handshake with its
  // listener over it, the login through the pipe.
  Task<std::shared_ptr<SshSessionHandle>> connectThroughRelay() {
    HostedRelayEndpoint endpoint{server_.url(), client_->accessToken(), clientId_};
    auto opening = openHostedRelayConnection(std::move(endpoint), hostId_, {});
    const int relayed = co_await std::move(opening);
    AppAuthClientRequest request;
    request.clientInstallationId = clientId_;
    request.clientKey = clientKey_;
    request.targetInstallationId = hostId_;
    request.targetKeyLine = hostKey_.publicKey;
    request.ingress = AppAuthIngress::relay;
    auto handshake = authenticateAppAuthSocket(relayed, std::move(request), {});
    const int socket = co_await std::move(handshake);
    auto login = connector_.connectOverSocket(socket, sshd_->hostConfig(), clientKey_.privatePem);
    co_return co_await std::move(login);
  }
  // The same connector with the same key, over TCP straight to the sshd.
  Task<std::shared_ptr<SshHandle>> connectDirect() {
    return connector_.connect(sshd_->hostConfig(), clientKey_.privatePem);
  }

 private:
  // The loop first: the containers need it to start and to end.
  EventLoop loop_{std::make_shared<SystemClock>()};
  std::unique_ptr<test::SshdFixture> sshd_;
  BackendProgram server_;
  BackendClient mail_{server_};
  std::optional<RelayComputer> host_;
  std::optional<RelayComputer> client_;
  std::shared_ptr<RelayAgent> agent_;
  std::string hostId_;
  std::string clientId_;
  DeviceKeyPair hostKey_;
  DeviceKeyPair clientKey_;
  SshSessionConnector connector_{benchHostKeys(*sshd_)};
};

std::unique_ptr<HostedRelayAccount> startAccount(benchmark::State& state) {
  auto sshd = startSshd(state);
  if (!sshd) return nullptr;
  try {
    return std::make_unique<HostedRelayAccount>(std::move(sshd));
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
    return nullptr;
  }
}

// The file to a sink over a session logged in through the hosted relay,
// alternating with scp of the same file straight from the sshd.
void BM_HostedRelayDownload(benchmark::State& state) {
  auto account = startAccount(state);
  if (!account) return;
  std::shared_ptr<SshHandle> handle;
  try {
    handle = await(account->loop(), account->connectThroughRelay());
  } catch (const std::exception& error) {
    return state.SkipWithError(error.what());
  }
  if (account->sessionsRelayed() == 1) {
    downloadBesideScp(state, account->loop(), handle, account->sshd());
  } else {
    state.SkipWithError("the login did not go through the relay");
  }
  closeHandle(account->loop(), handle);
}
BENCHMARK(BM_HostedRelayDownload)->Unit(benchmark::kMillisecond)->Iterations(kDownloadRuns)->UseManualTime();

template <class Handle>
double connectAndCloseMs(EventLoop& loop, Task<std::shared_ptr<Handle>> login) {
  const auto started = SteadyClock::now();
  std::shared_ptr<SshHandle> handle = await(loop, std::move(login));
  const double took = millisecondsSince(started);
  closeHandle(loop, handle);
  return took;
}

// From asking the relay for the host to the logged-in session through it,
// alternating with the same login over TCP straight to the sshd (anchor_ms);
// per_anchor is the ratio of the medians.
void BM_HostedRelayConnect(benchmark::State& state) {
  auto account = startAccount(state);
  if (!account) return;
  auto& loop = account->loop();
  std::vector<double> relayed;
  std::vector<double> direct;
  try {
    // The first direct login writes the host key files.
    connectAndCloseMs(loop, account->connectDirect());
    for (auto _ : state) {
      relayed.push_back(connectAndCloseMs(loop, account->connectThroughRelay()));
      state.SetIterationTime(relayed.back() / 1e3);
      direct.push_back(connectAndCloseMs(loop, account->connectDirect()));
    }
  } catch (const std::exception& error) {
    return state.SkipWithError(error.what());
  }
  if (relayed.empty() || direct.empty()) return;
  if (account->sessionsRelayed() != relayed.size()) return state.SkipWithError("a login did not go through the relay");
  state.counters["median_ms"] = median(relayed);
  state.counters["anchor_ms"] = median(direct);
  state.counters["per_anchor"] = median(relayed) / median(direct);
}
BENCHMARK(BM_HostedRelayConnect)->Unit(benchmark::kMillisecond)->Iterations(kConnectRuns)->UseManualTime();

// ---- the account relay hop

const std::string kRelayId = "bench-relay";
const std::string kMachineId = "bench-machine";
const std::string kClientId = "bench-client";

std::string readText(const fs::path& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Another device of the account relaying to the machine: its listener lets
// the client in and sends its hops to the sshd. The client's device key is
// the sshd's authorised key, so one key proves the client to both.
class AccountRelayHop {
 public:
  explicit AccountRelayHop(std::unique_ptr<test::SshdFixture> sshd)
      : sshd_(std::move(sshd)), relay_(kRelayId, relayKey_, [port = test::closedLoopbackPort()] { return port; }) {
    auto publicLine = readText(sshd_->privateKeyPath().string() + ".pub");
    while (!publicLine.empty() && (publicLine.back() == '\n' || publicLine.back() == '\r')) publicLine.pop_back();
    clientKey_ = DeviceKeyPair{sshd_->privateKey(), publicLine};
    relay_.start();
    relay_.setAuthorizedInstallations({{kClientId, clientKey_.publicKey}});
    relay_.setRelayHopRouter([sshPort = sshd_->port()](const std::string&, const std::string& target) {
      return target == kMachineId ? RelayHopRoute{{"127.0.0.1"}, sshPort, std::nullopt}
                                  : RelayHopRoute{{}, 22, "RELAY_TARGET_UNAUTHORIZED"};
    });
  }

  EventLoop& loop() { return loop_; }
  const test::SshdFixture& sshd() const { return *sshd_; }
  std::size_t hopsInFlight() const { return relay_.relayHops(); }

  // TCP to the relaying device's listener, the handshake naming the machine
  // as the hop's target, the login through the hop.
  Task<std::shared_ptr<SshSessionHandle>> connectThroughHop() {
    AppAuthClientRequest request;
    request.clientInstallationId = kClientId;
    request.clientKey = clientKey_;
    request.targetInstallationId = kRelayId;
    request.targetKeyLine = relayKey_.publicKey;
    request.listenerEpoch = *relay_.epoch();
    request.relayTargetInstallationId = kMachineId;
    request.ingress = AppAuthIngress::tcp;
    auto dialing = connectAppAuthTcpEndpoint("127.0.0.1", *relay_.port(), std::move(request), {});
    const int socket = co_await std::move(dialing);
    auto login = connector_.connectOverSocket(socket, sshd_->hostConfig(), clientKey_.privatePem);
    co_return co_await std::move(login);
  }

 private:
  // The loop first: the listener watches its socket on the current loop.
  EventLoop loop_{std::make_shared<SystemClock>()};
  std::unique_ptr<test::SshdFixture> sshd_;
  DeviceKeyPair relayKey_ = ed25519KeyPairFromSeed(std::string(32, '\x22'), 2);
  DeviceKeyPair clientKey_;
  ReachableListenerHost relay_;
  SshSessionConnector connector_{benchHostKeys(*sshd_)};
};

// The file to a sink over a session logged in through the hop, alternating
// with scp of the same file straight from the sshd.
void BM_AccountRelayHopDownload(benchmark::State& state) {
  auto sshd = startSshd(state);
  if (!sshd) return;
  std::optional<AccountRelayHop> hop;
  std::shared_ptr<SshHandle> handle;
  try {
    hop.emplace(std::move(sshd));
    handle = await(hop->loop(), hop->connectThroughHop());
  } catch (const std::exception& error) {
    return state.SkipWithError(error.what());
  }
  if (hop->hopsInFlight() == 1) {
    downloadBesideScp(state, hop->loop(), handle, hop->sshd());
  } else {
    state.SkipWithError("the login did not go through the hop");
  }
  closeHandle(hop->loop(), handle);
}
BENCHMARK(BM_AccountRelayHopDownload)->Unit(benchmark::kMillisecond)->Iterations(kDownloadRuns)->UseManualTime();

}  // namespace
}  // namespace vessa::bench
