#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "config/backend_client/backend_client.h"
#include "config/backend_client/supabase_client.h"
#include "config/backend_client/supabase_http_client.h"
#include "config/backend_client/supabase_inner_client_io.h"
#include "config/backend_client/supabase_route.h"
#include "config/backend_client/supabase_runtime.h"
#include "core/providers/listenable.h"
#include "core/providers/provider_container.h"
#include "data/keyring/key_store.h"
#include "data/keyring/secret_file_fallback.h"
#include "database/app_database.h"
#include "services/devices/device_key_authorized_keys.h"
#include "state/account_sync/account_sync.h"
#include "state/app_core/app_visibility.h"
#include "state/reachable/iroh_host_endpoint.h"
#include "state/routes/webrtc_host_route.h"
#include "state/app_core/core_providers.h"
#include "state/auth/auth_providers.h"
#include "state/backend_client/backend_client_provider.h"
#include "state/device_envelopes/device_envelope_sync.h"
#include "state/device_keys/device_key_providers.h"
#include "state/devices/device_heartbeat.h"
#include "state/devices/own_device_report.h"
#include "state/hosts/account_hosts_provider.h"
#include "state/sync/downlink_sync.h"
#include "state/host_setup/host_setup_checks.h"
#include "support/backend_process.h"
#include "support/log_capture.h"
#include "support/loop_test.h"
#include "support/private_keyring.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"
#include "test_paths.h"

namespace vessa::test {

// What ssh-keyscan prints for this computer's host key in these tests, and
// its MD5.
inline constexpr char kScannedHostKey[] =
    "# 127.0.0.1:22 SSH-2.0-OpenSSH_9.2p1\n"
    "127.0.0.1 ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl\n";
inline constexpr char kScannedHostKeyMd5[] = "65:96:2d:fc:e8:d5:a9:11:64:0c:0f:ea:00:6e:5b:bd";

// The real client, noting each backend function called with its parameters
// and time and each table read or written; a call can be held after its answer until
// the test releases it, and functions and tables can be refused.
class NotingClient final : public BackendClient {
 public:
  struct Call {
    std::string function;
    Json params;
    MonoTime at;
  };

  NotingClient(std::shared_ptr<SupabaseClient> real, VirtualClock& clock) : real_(std::move(real)), clock_(clock) {}

  std::optional<AuthSession> currentSession() const override { return real_->currentSession(); }
  Stream<AuthState> authStateChanges() override { return real_->authStateChanges(); }
  Task<Json> rpc(std::string function, Json params) override {
    calls.push_back(Call{function, params, clock_.monotonicNow()});
    noteToken();
    if (refused.contains(function)) {
      ++finished[function];
      throw BackendApiError(503, "", "refused by the test", std::nullopt, std::nullopt);
    }
    std::optional<Future<void>> hold;
    if (holdAfter && holdAfter->first == function) {
      hold = holdAfter->second.future();
      held.tryComplete();
      holdAfter.reset();
    }
    std::exception_ptr failure;
    Json answer;
    try {
      answer = co_await real_->rpc(function, std::move(params));
    } catch (...) {
      failure = std::current_exception();
    }
    ++finished[function];
    if (failure) std::rethrow_exception(failure);
    if (hold) co_await *hold;
    co_return answer;
  }
  Task<Json> selectRows(TableSelect select) override {
    selects.push_back(select);
    noteToken();
    if (refused.contains(select.table)) {
      throw BackendApiError(503, "", "refused by the test", std::nullopt, std::nullopt);
    }
    co_return co_await real_->selectRows(std::move(select));
  }
  Task<Json> updateRows(TableUpdate update) override {
    updates.push_back(update);
    const std::string table = update.table;
    return written(table, real_->updateRows(std::move(update)));
  }
  Task<Json> upsertRows(TableUpsert upsert) override {
    upserts.push_back(upsert);
    const std::string table = upsert.table;
    return written(table, real_->upsertRows(std::move(upsert)));
  }
  Task<void> signOut(SignOutScope scope) override { return real_->signOut(scope); }
  RealtimeClient& realtime() override { return real_->realtime(); }
  Task<AuthSession> verifyOtpTokenHash(std::string tokenHash) override {
    return real_->verifyOtpTokenHash(std::move(tokenHash));
  }
  Task<void> reauthenticate() override { return real_->reauthenticate(); }
  Task<FunctionResponse> invokeFunction(std::string name, Json body) override {
    calls.push_back(Call{name, body, clock_.monotonicNow()});
    return real_->invokeFunction(std::move(name), std::move(body));
  }

  std::vector<Call> callsOf(const std::string& function) const {
    std::vector<Call> found;
    for (const auto& call : calls) {
      if (call.function == function) found.push_back(call);
    }
    return found;
  }
  std::vector<TableSelect> selectsOf(const std::string& table) const {
    std::vector<TableSelect> found;
    for (const auto& select : selects) {
      if (select.table == table) found.push_back(select);
    }
    return found;
  }

  std::vector<Call> calls;
  std::vector<TableSelect> selects;
  std::vector<TableUpdate> updates;
  std::vector<TableUpsert> upserts;
  // Functions and tables whose calls and writes fail while they are named here.
  std::set<std::string> refused;
  // Every access token a call went out with.
  std::set<std::string> accessTokens;
  // Calls and writes that reached the backend and came back, by function or table.
  std::map<std::string, std::size_t> finished;
  // The next call of that function or write of that table waits, after its
  // answer, for the completer.
  std::optional<std::pair<std::string, Completer<void>>> holdAfter;
  Completer<void> held;

 private:
  // A table write goes out only when the table is not refused, and may be held after its answer.
  Task<Json> written(std::string table, Task<Json> write) {
    noteToken();
    if (refused.contains(table)) {
      throw BackendApiError(503, "", "refused by the test", std::nullopt, std::nullopt);
    }
    std::optional<Future<void>> hold;
    if (holdAfter && holdAfter->first == table) {
      hold = holdAfter->second.future();
      holdAfter.reset();
    }
    std::exception_ptr failure;
    Json answer;
    try {
      answer = co_await std::move(write);
    } catch (...) {
      failure = std::current_exception();
    }
    ++finished[table];
    if (failure) std::rethrow_exception(failure);
    if (hold) {
      held.tryComplete();
      co_await *hold;
    }
    co_return answer;
  }

  void noteToken() {
    if (const auto session = real_->currentSession()) accessTokens.insert(session->accessToken);
  }

  std::shared_ptr<SupabaseClient> real_;
  VirtualClock& clock_;
};

// One computer of the account: its own database and host identity file,
// keyring items, home directory with authorized_keys, and client of the
// shared local backend.
struct AccountComputer {
  std::string label;
  TempDir dir;
  std::shared_ptr<SupabaseClient> real;
  std::shared_ptr<NotingClient> client;
  std::unique_ptr<ProviderContainer> container;
  std::vector<ProviderSubscription> watches;

  std::filesystem::path home() const { return dir / "home"; }
  std::filesystem::path identityFile() const { return home() / ".vessalink" / "host-identity"; }
  std::string identityFileText() const {
    std::ifstream in(identityFile());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::string authorizedKeys() const {
    std::ifstream in(home() / ".ssh" / "authorized_keys");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::shared_ptr<AppDatabase> database() { return container->read(databaseProvider); }
  std::shared_ptr<DownlinkSync> downlink() { return container->read(downlinkSyncProvider); }
  std::shared_ptr<DeviceEnvelopeSync> envelopes() { return container->read(deviceEnvelopeSyncProvider.notifier()); }
  std::optional<std::string> userId() {
    const auto* user = container->read(authUserProvider).valueOrNull();
    if (user == nullptr || !*user) return std::nullopt;
    return (*user)->id;
  }
  // None while the list loads.
  std::optional<std::vector<AccountHost>> hosts() {
    const auto* hosts = container->read(accountHostsProvider).valueOrNull();
    if (hosts == nullptr) return std::nullopt;
    return *hosts;
  }
  std::optional<AccountHost> host(const std::string& installationId) {
    for (auto& entry : hosts().value_or(std::vector<AccountHost>())) {
      if (entry.id == installationId) return entry;
    }
    return std::nullopt;
  }
};

// Computers of one account against the local backend on an ephemeral port.
class AccountComputersTest : public LoopTest {
 protected:
  static constexpr char kEmail[] = "devices@example.com";

  void SetUp() override {
    // The backend's tokens run on the real clock.
    matchRealWallClock();
  }
  void TearDown() override {
    std::vector<std::string> secrets = codes_;
    for (auto& computer : computers_) {
      const auto& tokens = computer->client->accessTokens;
      secrets.insert(secrets.end(), tokens.begin(), tokens.end());
      secrets.push_back(run(computer->container->read(deviceSealKeyStoreProvider)->loadOrCreate())
                            .keyPair.privateKeyBase64());
      std::istringstream pem(await(computer->container->read(deviceKeyProvider.future())).privatePem);
      for (std::string line; std::getline(pem, line);) {
        if (!line.starts_with("-----")) secrets.push_back(line);
      }
    }
    for (auto& computer : computers_) computer->container.reset();
    runUntil([&] { return loop().externalWork() == 0; });
    expectNoSecretIn(log_.lines(), secrets);
    if (HasFailure()) {
      for (const auto& line : log_.lines()) std::cerr << line << "\n";
    }
  }

  // No token, code or key may reach a log line. A code is a run of digits of
  // its own, so that times and ports that hold the same digits do not count.
  static void expectNoSecretIn(const std::vector<std::string>& lines, const std::vector<std::string>& secrets) {
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    for (const auto& secret : secrets) {
      if (secret.empty()) continue;
      const bool code = std::all_of(secret.begin(), secret.end(), isDigit);
      for (const auto& line : lines) {
        for (auto at = line.find(secret); at != std::string::npos; at = line.find(secret, at + 1)) {
          const auto end = at + secret.size();
          const bool joined = (at > 0 && (isDigit(line[at - 1]) || line[at - 1] == '.' || line[at - 1] == ':')) ||
                              (end < line.size() && isDigit(line[end]));
          if (code && joined) continue;
          std::string shown = line;
          shown.replace(at, secret.size(), "<secret>");
          ADD_FAILURE() << "a secret in the log: " << shown;
        }
      }
    }
  }

  // `more` replaces what the platform would give, such as a push token.
  AccountComputer& startComputer(const std::string& label, std::optional<DeviceSemantics> semantics,
                                 std::vector<ProviderOverride> more = {}) {
    auto computer = std::make_unique<AccountComputer>();
    computer->label = label;
    std::filesystem::create_directories(computer->home());
    auto routes = std::make_shared<SupabaseRouteState>(backend_.url(), backend_.proxyUrl());
    computer->real = std::make_shared<SupabaseClient>(
        SupabaseClientConfig{backend_.url(), backend_.publishableKey()},
        std::make_shared<SupabaseFallbackClient>(routes, createSupabaseInnerClient()), SupabaseAuthStorageOptions{});
    run(computer->real->initialize());
    computer->client = std::make_shared<NotingClient>(computer->real, clock());

    const auto directory = computer->dir.path();
    const auto identityFile = computer->identityFile();
    const auto home = computer->home();
    std::vector<ProviderOverride> overrides;
    overrides.push_back(backendClientProvider.overrideWithValue(SupabaseRuntime::startedWith(computer->client)));
    overrides.push_back(pathsInsideOverride(computer->dir));
    overrides.push_back(databaseProvider.overrideWith([directory, identityFile](Ref ref) {
      HostIdentityFileAccess identity;
      identity.read = [identityFile]() -> std::optional<std::string> {
        std::ifstream in(identityFile);
        std::string id;
        if (!std::getline(in, id) || id.empty()) return std::nullopt;
        return id;
      };
      identity.write = [identityFile](const std::string& id) {
        std::filesystem::create_directories(identityFile.parent_path());
        std::ofstream(identityFile) << id << "\n";
      };
      auto database = std::make_shared<AppDatabase>(directory / AppDatabase::fileName, std::move(identity));
      ref.onDispose([database] { spawn(AppDatabase::closeWhenStarted(database), "database close"); });
      return database;
    }));
    overrides.push_back(keyStoreProvider.overrideWithValue(std::make_shared<const KeyStore>(
        std::make_shared<LinuxSecretFallbackStore>([directory] { return directory / "secrets"; }),
        std::make_shared<SecretServiceKeyring>("com.vessalink.test." + label))));
    overrides.push_back(authorizedKeysFileProvider.overrideWithValue(
        std::make_shared<AuthorizedKeysFile>([home]() -> std::optional<std::filesystem::path> { return home; })));
    LocalDeviceIdentity identity{semantics ? semantics->name : label, semantics};
    overrides.push_back(localDeviceIdentityProvider.overrideWithValue(std::make_shared<const LocalDeviceIdentity>(identity)));
    overrides.push_back(appVisibleProvider.overrideWithValue(std::make_shared<ValueNotifier<bool>>(true)));
    // Several computers share this process: each QUIC endpoint takes a port of its own.
    overrides.push_back(irohHostBindPortProvider.overrideWithValue(std::make_shared<const int>(0)));
    // No public STUN server, and no sound server unless a test brings one:
    // offers are heard and recorded but not answered.
    overrides.push_back(webRtcIceServersSettingProvider.overrideWithValue(std::make_shared<const std::string>("[]")));
    overrides.push_back(webRtcHostAudioProbeProvider.overrideWithValue(
        std::make_shared<const WebRtcHostAudioProbe>([] { return Future<bool>::fromValue(false); })));
    // This computer as a host with a keyring and start at login but no SSH
    // server (so not ready to host), without asking the test machine's
    // keyring or port 22.
    overrides.push_back(hostSetupProbeProvider.overrideWithValue(
        std::make_shared<const HostSetupProbe>([](const Ref&) -> Task<HostSetupProbeAnswers> {
          HostSetupProbeAnswers answers;
          answers.signedIn = true;
          answers.secureStorage = "available";
          answers.autostart = "enabled";
          answers.remoteLogin = false;
          answers.tmux = "installed";
          co_return answers;
        })));
    overrides.push_back(hostKeyscanProvider.overrideWith([](Ref) {
      return std::make_shared<HostKeyscanCache>([]() -> Task<std::string> { co_return std::string(kScannedHostKey); });
    }));
    for (auto& override : more) overrides.push_back(std::move(override));
    computer->container = std::make_unique<ProviderContainer>(std::move(overrides));
    auto& container = *computer->container;
    computer->watches.push_back(container.listen(authUserProvider, [](const auto&, const auto&) {}));
    computer->watches.push_back(container.listen(accountHostsProvider, [](const auto&, const auto&) {}));
    container.read(accountSyncProvider);
    container.read(hostProjectrterProvider);
    computers_.push_back(std::move(computer));
    return *computers_.back();
  }

  void signIn(AccountComputer& computer, const std::string& email = kEmail) {
    run(computer.real->signInWithOtp(email, true));
    codes_.push_back(backend_.lastCode(email));
    run(computer.real->verifyOtp(email, codes_.back()));
    ASSERT_TRUE(runUntil([&] { return computer.userId().has_value(); }));
  }

  // Lets any round in progress end, then runs one whole round.
  void pull(AccountComputer& computer) {
    auto sync = computer.downlink();
    ASSERT_TRUE(runUntil([&] { return !sync->isRunning(); }));
    run(sync->request(DownlinkReason::manual));
    ASSERT_TRUE(runUntil([&] { return !sync->isRunning(); }));
  }

  std::string installationId(AccountComputer& computer) { return await(computer.database()->installationId()); }
  // The account's rows of `table` as the backend lists them to `computer`,
  // in `order` (a PostgREST order term).
  std::vector<Json> accountRows(AccountComputer& computer, const std::string& table, const std::string& order) {
    TableSelect select;
    select.table = table;
    select.order = {order};
    Json rows = run(computer.real->selectRows(std::move(select)));
    return std::vector<Json>(rows.begin(), rows.end());
  }

  // Lines are kept, not printed, until a test fails.
  LogCapture log_;
  std::vector<std::string> codes_;
  PrivateKeyring keyring_;
  static constexpr char kPasswordEmail[] = "keeper@example.com";
  static constexpr char kPassword[] = "correct horse battery";
  BackendProcess backend_{VESSA_BACKEND_BINARY,
                          {std::string("VESSA_BACKEND_PASSWORD_ACCOUNTS=") + kPasswordEmail + "=" + kPassword}};
  std::vector<std::unique_ptr<AccountComputer>> computers_;
};

}  // namespace vessa::test
