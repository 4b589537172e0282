#pragma once

#include <gtkmm/window.h>

#include <memory>
#include <string>

#include "config/backend_client/session_storage.h"
#include "config/backend_client/supabase_client.h"
#include "config/backend_client/supabase_http_client.h"
#include "config/backend_client/supabase_inner_client_io.h"
#include "config/backend_client/supabase_route.h"
#include "data/keyring/key_store.h"
#include "data/keyring/secret_file_fallback.h"
#include "data/preferences/preference_store.h"
#include "state/backend_client/backend_client_provider.h"
#include "state/sign_in/auth_form.h"
#include "support/backend_process.h"
#include "support/private_keyring.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"
#include "test_paths.h"
#include "ui/gtk_test.h"

namespace vessa::test {

inline constexpr char kReviewer[] = "reviewer@example.com";
inline constexpr char kReviewerPassword[] = "correct horse battery";

// The real sign-in form over a real client of the local backend, with its
// session in a private keyring; the reviewer address signs in with a
// password. A suite adds its view to `window_`.
class SignInBackendTest : public GtkTest {
 protected:
  static void SetUpTestSuite() {
    // One bus for the suite: the keyring library keeps its first connection.
    keyring_ = new PrivateKeyring();
    backend_ = new BackendProcess(VESSA_BACKEND_BINARY, {std::string("VESSA_BACKEND_PASSWORD_ACCOUNTS=") +
                                                              kReviewer + "=" + kReviewerPassword});
  }
  static void TearDownTestSuite() {
    delete backend_;
    backend_ = nullptr;
    delete keyring_;
    keyring_ = nullptr;
  }

  void SetUp() override {
    GtkTest::SetUp();
    if (IsSkipped()) return;
    // Tokens expire by the backend's clock, which is the real one.
    matchRealWallClock();
    environment_.set("VESSA_REVIEWER_EMAIL", std::string(kReviewer));

    SecureValueStore store(std::make_shared<SecretServiceKeyring>(),
                           std::make_shared<LinuxSecretFallbackStore>([base = directory_.path()] { return base; }),
                           std::make_shared<JsonFilePreferenceStore>(directory_ / "preferences.json"));
    SupabaseAuthStorageOptions storage;
    storage.localStorage = std::make_shared<SecureSupabaseSessionStorage>("sb-127-auth-token", store);
    storage.pkceAsyncStorage = std::make_shared<SecureSupabasePkceStorage>(store);
    // The keyring lives as long as the suite: each test starts signed out,
    // whatever an earlier one left in it.
    run(storage.localStorage->removePersistedSession());
    run(storage.pkceAsyncStorage->removeItem(""));
    auto routes = std::make_shared<SupabaseRouteState>(backend_->url(), backend_->proxyUrl());
    client_ = std::make_shared<SupabaseClient>(
        SupabaseClientConfig{backend_->url(), backend_->publishableKey()},
        std::make_shared<SupabaseFallbackClient>(routes, createSupabaseInnerClient()), std::move(storage));
    run(client_->initialize());

    container_ = std::make_unique<ProviderContainer>(std::vector<ProviderOverride>{
        backendClientProvider.overrideWithValue(SupabaseRuntime::startedWith(client_)),
        pathsInsideOverride(directory_), databaseInsideOverride(directory_)});
    window_ = std::make_unique<Gtk::Window>();
  }

  // A suite's view goes before this runs.
  void TearDown() override {
    if (!window_) return;
    window_.reset();
    container_.reset();
    client_.reset();
    runUntil([&] { return loop().externalWork() == 0; });
  }

  AuthFormState form() { return *container_->read(authFormProvider); }
  std::string mailedCode(const std::string& email) { return backend_->lastCode(email); }

  inline static PrivateKeyring* keyring_ = nullptr;
  inline static BackendProcess* backend_ = nullptr;
  TempDir directory_;
  ScopedEnvironment environment_;
  std::shared_ptr<SupabaseClient> client_;
  std::unique_ptr<ProviderContainer> container_;
  std::unique_ptr<Gtk::Window> window_;
};

}  // namespace vessa::test
