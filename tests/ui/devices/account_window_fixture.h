#pragma once

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "config/backend_client/supabase_client.h"
#include "config/backend_client/supabase_inner_client_io.h"
#include "config/backend_client/supabase_runtime.h"
#include "core/providers/listenable.h"
#include "data/keyring/key_store.h"
#include "data/keyring/secret_file_fallback.h"
#include "services/devices/device_key_authorized_keys.h"
#include "state/app_core/app_visibility.h"
#include "state/auth/auth_providers.h"
#include "state/backend_client/backend_client_provider.h"
#include "state/devices/biometric_gate.h"
#include "state/devices/device_heartbeat.h"
#include "state/device_keys/device_key_providers.h"
#include "state/devices/hidden_reveal_auth.h"
#include "state/devices/own_device_report.h"
#include "state/pairing/pairing_service.h"
#include "state/routes/device_route_presence.h"
#include "state/routes/device_routes.h"
#include "state/account_sync/account_sync.h"
#include "state/sync/downlink_sync.h"
#include "support/backend_process.h"
#include "support/log_capture.h"
#include "support/pkexec_stand_in.h"
#include "support/private_keyring.h"
#include "support/signed_in_client.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"
#include "test_paths.h"
#include "ui/frame/app_shell_fixture.h"
#include "ui/kit/overlays/unified_overlay.h"

namespace vessa::test {

// A device of the account besides the window's: an application of its own
// (database, keyring entries, home, backend client, route presence and
// reveal answers) without a window, as another computer would run it.
struct OtherDevice {
  TempDir dir;
  std::shared_ptr<SupabaseClient> client;
  PkexecStandIn pkexec{0};
  std::unique_ptr<ProviderContainer> container;
  std::vector<ProviderSubscription> watches;

  std::optional<std::string> userId() {
    const auto* user = container->read(authUserProvider).valueOrNull();
    if (user == nullptr || !*user) return std::nullopt;
    return (*user)->id;
  }
};

// The whole window over a client of the local backend, signed in as a real
// account of it; the backend runs for the suite and mails nothing but to its
// outbox. Each test signs in with an address of its own.
class AccountWindowTest : public AppShellTest {
 protected:
  static void SetUpTestSuite() { backend_ = new BackendProcess(VESSA_BACKEND_BINARY); }
  static void TearDownTestSuite() {
    delete backend_;
    backend_ = nullptr;
  }

  void SetUp() override {
    AppShellTest::SetUp();
    if (IsSkipped()) return;
    // The backend's tokens run on the real clock.
    matchRealWallClock();
  }
  void TearDown() override {
    if (root_ != nullptr) root_->overlay().closeAll();
    others_.clear();
    AppShellTest::TearDown();
    clients_.clear();
    // Kept quiet unless the test failed.
    if (HasFailure()) {
      for (const auto& line : log_.lines()) std::cerr << line << "\n";
    }
  }

  // Signed in as `email` unless it is empty.
  std::shared_ptr<SupabaseClient> newClient(const std::string& email) {
    return clients_.emplace_back(backendClientOf(driver_, *backend_, email));
  }

  // What an application of the account needs beside its own backend client,
  // with its files below `dir`: the auth state from that client, its keyring
  // entries apart from every other's, and the polkit program at `polkit`.
  std::vector<ProviderOverride> accountOverrides(std::shared_ptr<SupabaseClient> client, const TempDir& dir,
                                                 const std::string& label, const std::string& polkit) {
    const auto directory = dir.path();
    return {backendClientProvider.overrideWithValue(SupabaseRuntime::startedWith(std::move(client))),
            authUserProvider.overrideWith([](Ref ref) { return watchAuthUser(ref.watch(backendClientProvider)); }),
            authSignOutObservedProvider.overrideWith(
                [](Ref ref) { return watchAuthSignOutObserved(ref.watch(backendClientProvider)); }),
            authRestoreSucceededProvider.overrideWith(
                [](Ref ref) { return watchAuthRestoreSucceeded(ref.watch(backendClientProvider)); }),
            authRestoreFailedProvider.overrideWith(
                [](Ref ref) { return watchAuthRestoreFailed(ref.watch(backendClientProvider)); }),
            pairingEndpointProvider.overrideWithValue(std::make_shared<const PairingEndpoint>(
                PairingEndpoint{createSupabaseInnerClient(), backend_->url(), backend_->publishableKey()})),
            keyStoreProvider.overrideWithValue(std::make_shared<const KeyStore>(
                std::make_shared<LinuxSecretFallbackStore>([directory] { return directory / "secrets"; }),
                std::make_shared<SecretServiceKeyring>("com.vessalink.test." + label))),
            authorizedKeysFileProvider.overrideWithValue(std::make_shared<AuthorizedKeysFile>(
                [directory]() -> std::optional<std::filesystem::path> { return directory; })),
            localDeviceIdentityProvider.overrideWithValue(
                std::make_shared<const LocalDeviceIdentity>(LocalDeviceIdentity{label, std::nullopt})),
            localAuthProgramProvider.overrideWithValue(std::make_shared<const std::string>(polkit))};
  }

  // Opens the window signed in as `email`, on the profile's account section,
  // where the settings' section list leads the user.
  void openSignedIn(const std::string& email, int width = 1280) {
    auto client = newClient(email);
    open(true, width, accountOverrides(client, directory_, "window", windowPolkit_.program()));
    ASSERT_TRUE(pumpRealTime([&] { return !*container_->read(authSignedOutProvider) && userId().has_value(); }));
  }
  std::optional<std::string> userId() {
    const auto* user = container_->read(authUserProvider).valueOrNull();
    if (user == nullptr || !*user) return std::nullopt;
    return (*user)->id;
  }

  // Another device signed in to `email`, reporting itself and listening on
  // the account's presence channel.
  OtherDevice& startOtherDevice(const std::string& email, const std::string& label) {
    auto& device = *others_.emplace_back(std::make_unique<OtherDevice>());
    device.client = newClient("");
    auto overrides = accountOverrides(device.client, device.dir, label, device.pkexec.program());
    overrides.push_back(pathsInsideOverride(device.dir));
    overrides.push_back(databaseInsideOverride(device.dir));
    overrides.push_back(appVisibleProvider.overrideWithValue(std::make_shared<ValueNotifier<bool>>(true)));
    device.container = std::make_unique<ProviderContainer>(std::move(overrides));
    auto& container = *device.container;
    device.watches.push_back(container.listen(authUserProvider, [](const auto&, const auto&) {}));
    container.read(accountSyncProvider);
    container.read(hostProjectrterProvider);
    container.read(deviceRoutePresenceProvider);
    device.watches.push_back(container.listen(hiddenRevealAuthProvider, [](const auto&, const auto&) {}));
    if (!email.empty()) {
      signInWithCode(driver_, *backend_, *device.client, email);
      EXPECT_TRUE(pumpRealTime([&] { return device.userId().has_value(); }));
    }
    return device;
  }

  // Runs the window and the loop until `done`, moving the virtual clock with
  // real time: the backend answers in real time while the application's own
  // timers (repeats, heartbeats) run on the loop's clock.
  bool pumpRealTime(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto start = std::chrono::steady_clock::now();
    auto movedTo = start;
    while (!done()) {
      const auto now = std::chrono::steady_clock::now();
      if (now - start > limit) return false;
      clock().advance(std::chrono::duration_cast<Duration>(now - movedTo));
      movedTo = now;
      while (g_main_context_iteration(nullptr, FALSE)) {
        if (std::chrono::steady_clock::now() - now > std::chrono::milliseconds(50)) break;
      }
      runUntilIdle();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // The shown widget of that name in the window or in the overlay's panels.
  template <class W = Gtk::Widget>
  W* shownNamed(const std::string& name) {
    return findWidget<W>(*window_, [&](W& widget) { return widget.get_name() == name && widget.get_is_drawable(); });
  }
  // Waits for the widget of that name to be shown and to take input, and
  // clicks it as the pointer would.
  bool tap(const std::string& name) {
    Gtk::Widget* target = nullptr;
    if (!pumpRealTime([&] {
          target = shownNamed(name);
          return target != nullptr && target->is_sensitive() && target->get_allocated_width() > 1;
        })) {
      ADD_FAILURE() << name << " is not there to press";
      return false;
    }
    tapWidget(*target);
    return true;
  }

  // Rows of the account in the backend's own database.
  std::int64_t backendUsersWith(const std::string& email) {
    sqlite3* db = nullptr;
    const std::string file = backend_->dataDir() + "/backend.sqlite3";
    EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* count = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM users WHERE email = ?", -1, &count, nullptr);
    sqlite3_bind_text(count, 1, email.c_str(), -1, SQLITE_TRANSIENT);
    std::int64_t rows = -1;
    if (sqlite3_step(count) == SQLITE_ROW) rows = sqlite3_column_int64(count, 0);
    sqlite3_finalize(count);
    sqlite3_close(db);
    return rows;
  }

  inline static BackendProcess* backend_ = nullptr;
  // The polkit dialog of the window's computer; a test that removes it has
  // a computer that cannot verify its user.
  PkexecStandIn windowPolkit_{0};
  PrivateKeyring keyring_;
  LogCapture log_;
  std::vector<std::shared_ptr<SupabaseClient>> clients_;
  std::vector<std::unique_ptr<OtherDevice>> others_;
};

}  // namespace vessa::test
