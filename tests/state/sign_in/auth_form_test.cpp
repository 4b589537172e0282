/*
 * Drives the sign-in form from the first typed address to sign-out, against a local backend
 * process, a private keyring and a temporary directory. The base fixture builds a client and a
 * provider container over these; tests act through the form's notifier and then look at its state,
 * the client's session, the database, the keyring and files. Coroutines run on the test's own
 * loop, so a container has to go and outside work has to end before the fixture is torn down.
 * Derived fixtures add a keyring that prompts and an account whose data sign-out must remove.
 */
#include "state/sign_in/auth_form.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "config/backend_client/backend_client.h"
#include "config/sign_in/reviewer_email.h"
#include "config/backend_client/session_storage.h"
#include "config/backend_client/supabase_client.h"
#include "config/backend_client/supabase_http_client.h"
#include "config/backend_client/supabase_inner_client_io.h"
#include "config/backend_client/supabase_route.h"
#include "core/text/text_trim.h"
#include "data/keyring/key_store.h"
#include "data/preferences/preference_store.h"
#include "data/keyring/secret_file_fallback.h"
#include "domain/devices/device_keys.h"
#include "services/devices/device_key_authorized_keys.h"
#include "state/sync/account_projects_fetch.h"
#include "state/auth/account_scope_suspended.h"
#include "state/auth/auth_providers.h"
#include "state/diagnostics/client_events.h"
#include "state/connection/connection_manager.h"
#include "state/app_core/core_providers.h"
#include "state/backend_client/backend_client_provider.h"
#include "state/sync/downlink_sync.h"
#include "state/diagnostics/keyring_diagnostics.h"
#include "state/navigation_sync/navigation_remote_sync.h"
#include "state/settings/device_preferences.h"
#include "support/backend_process.h"
#include "support/loop_test.h"
#include "support/private_keyring.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"
#include "test_paths.h"

namespace vessa {
namespace {

constexpr char kReviewer[] = "reviewer@example.com";
constexpr char kReviewerPassword[] = "correct horse battery";
// The sign-out tests look for this marker in authorized_keys to tell whether the device keys are
// still there.
constexpr char kManagedSectionStart[] = "# >>> vessa-link device keys >>>";

// A file that cannot be opened gives an empty string, so a missing file and one without the marker
// look alike. That is why the marker is asserted to be present before sign-out.
std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The real client events, with a note of what the form asked of them.
class NotedClientEvents final : public ClientEvents {
 public:
  explicit NotedClientEvents(std::shared_ptr<ClientEvents> real) : real_(std::move(real)) {}
  Task<void> log(std::string name, Json props) override {
    // Noted before the name is moved into the real call. The note is made when log is called, not
    // when the returned task runs.
    logged.push_back(name);
    return real_->log(std::move(name), std::move(props));
  }
  Task<void> flush() override {
    ++flushes;
    return real_->flush();
  }

  std::vector<std::string> logged;
  int flushes = 0;

 private:
  std::shared_ptr<ClientEvents> real_;
};

// The form over the real client and the local backend program, a keyring of
// its own, and a database, preferences and home directory in a temporary
// directory.
class AuthFormTest : public test::LoopTest {
 protected:
  // A keyring that asks shows its prompts on a display of the test's own.
  explicit AuthFormTest(test::KeyringSetup keyring = test::KeyringSetup::unlockedLogin)
      : display_(keyring == test::KeyringSetup::unlockedLogin ? nullptr : std::make_unique<test::PrivateDisplay>()),
        keyringDaemon_(keyring) {}

  static void SetUpTestSuite() {
    backend_ = new test::BackendProcess(VESSA_BACKEND_BINARY, {std::string("VESSA_BACKEND_PASSWORD_ACCOUNTS=") +
                                                                   kReviewer + "=" + kReviewerPassword});
  }
  static void TearDownTestSuite() {
    delete backend_;
    backend_ = nullptr;
  }

  void SetUp() override {
    // Tokens expire by the backend's clock, which is the real one.
    matchRealWallClock();
    // The home directory is in place before the client and container are built, so authorized_keys
    // is written below the temporary directory and not in the home of whoever runs the tests.
    std::filesystem::create_directories(dir_ / "home");
    environment_.set("HOME", (dir_ / "home").string());
    // Removes a value the surrounding environment may carry; tests that need a reviewer address
    // set their own.
    environment_.set("VESSA_REVIEWER_EMAIL", std::nullopt);
    useBackend(*backend_);
  }

  // The container goes first so its providers can start nothing more. The loop then turns until
  // operations outside it have ended, while the fixture's members still exist.
  void TearDown() override {
    container_.reset();
    runUntil([&] { return loop().externalWork() == 0; });
  }

  // Installs a started client of `backend` and a new container. Without the
  // fallback files the keyring alone keeps the session.
  void useBackend(const test::BackendProcess& backend, bool withFallback = true) {
    // Dropped before the client is replaced, because its providers were built over the old one.
    // The order below matters too: the client is initialized before the override hands it out as
    // started.
    container_.reset();
    // Keeps lastCode reading the mail of the backend that this client talks to.
    current_ = &backend;
    client_ = std::make_shared<SupabaseClient>(SupabaseClientConfig{backend.url(), backend.publishableKey()},
                                               routedClient(backend), storage(withFallback));
    run(client_->initialize());
    std::vector<ProviderOverride> overrides;
    overrides.push_back(backendClientProvider.overrideWithValue(SupabaseRuntime::startedWith(client_)));
    overrides.push_back(test::pathsInsideOverride(dir_));
    overrides.push_back(test::databaseInsideOverride(dir_));
    // Wraps the real events instead of replacing them, so they are still queued in the database
    // and sent. The pointer is filled in when the provider is first built, so it must not be used
    // before something has asked for the events.
    overrides.push_back(clientEventsProvider.overrideWith([this](Ref ref) {
      events_ = std::make_shared<NotedClientEvents>(buildClientEvents(ref));
      return std::shared_ptr<ClientEvents>(events_);
    }));
    container_.emplace(std::move(overrides));
    // The callback does nothing; the subscription is what counts, as it keeps the user provider
    // listened to while signedInUserId merely reads it.
    userWatch_ = container_->listen(authUserProvider, [](const auto&, const auto&) {});
  }

  static std::shared_ptr<HttpClient> routedClient(const test::BackendProcess& backend) {
    auto routes = std::make_shared<SupabaseRouteState>(backend.url(), backend.proxyUrl());
    return std::make_shared<SupabaseFallbackClient>(routes, createSupabaseInnerClient());
  }

  // Each call makes new storage objects over the same keyring, fallback files, preferences and
  // session key. A second set therefore sees what the client's own set has written, which
  // storedSession relies on. Without the fallback the store gets a null pointer in its place.
  SupabaseAuthStorageOptions storage(bool withFallback = true) const {
    SecureValueStore store(keyring_, withFallback ? fallback_ : nullptr, preferences_);
    SupabaseAuthStorageOptions options;
    options.localStorage = std::make_shared<SecureSupabaseSessionStorage>(sessionKey_, store);
    options.pkceAsyncStorage = std::make_shared<SecureSupabasePkceStorage>(store);
    return options;
  }
  // Reads with the fallback files included, so an empty answer means that the session is in
  // neither the keyring nor those files.
  std::optional<std::string> storedSession() { return run(storage().localStorage->accessToken()); }

  // Read from the container on each call, since useBackend replaces the container and a kept
  // notifier would belong to the old one.
  std::shared_ptr<AuthFormNotifier> form() { return container_->read(authFormProvider.notifier()); }
  // Refers to the value the container holds. A test that compares before and after an operation
  // has to take a copy first.
  const AuthFormState& state() { return *container_->read(authFormProvider); }
  std::optional<std::string> signedInUserId() {
    // Lets pending session changes reach the user provider first. After that, a provider without a
    // value and a provider whose value is "no user" both come out as nullopt.
    runUntilIdle();
    const auto* user = container_->read(authUserProvider).valueOrNull();
    if (user == nullptr || !*user) return std::nullopt;
    return (*user)->id;
  }
  AppDatabase& database() { return *container_->read(databaseProvider); }
  ConfigStore& config() { return *container_->read(configStoreProvider); }

  std::string lastCode(const std::string& email) { return current_->lastCode(email); }

  // An ASSERT that fails here leaves this helper but not the calling test, which goes on with the
  // failure recorded.
  void requestCode(const std::string& typedEmail) {
    form()->updateEmail(typedEmail);
    run(form()->sendSignInCode());
    ASSERT_EQ(state().error, std::nullopt);
    ASSERT_EQ(state().step, AuthStep::enterCode);
  }
  // Uses one string both for typing and for looking up the mail, so it has to be given without
  // surrounding blanks: the mail arrives under the trimmed address.
  void signInWithCode(const std::string& email) {
    requestCode(email);
    form()->updateCode(lastCode(email));
    run(form()->verifySignInCode());
    ASSERT_EQ(state(), AuthFormState{});
  }

  static test::BackendProcess* backend_;
  // Where the form's client goes and its mail arrives.
  const test::BackendProcess* current_ = nullptr;

  // Declared ahead of the keyring daemon so that the display exists before a keyring that prompts
  // starts, and outlives it at destruction.
  std::unique_ptr<test::PrivateDisplay> display_;
  test::PrivateKeyring keyringDaemon_;
  // Must stay above the preference and fallback stores, whose initializers build their paths from
  // it.
  test::TempDir dir_;
  test::ScopedEnvironment environment_;
  std::string sessionKey_ = "sb-127-auth-token";
  std::shared_ptr<PreferenceStore> preferences_ = std::make_shared<JsonFilePreferenceStore>(dir_ / "client.json");
  std::shared_ptr<LinuxSecretFallbackStore> fallback_ =
      std::make_shared<LinuxSecretFallbackStore>([base = dir_ / "secrets"] { return base; });
  std::shared_ptr<SecureKeyring> keyring_ = std::make_shared<SecretServiceKeyring>();
  std::shared_ptr<SupabaseClient> client_;
  std::shared_ptr<NotedClientEvents> events_;
  std::optional<ProviderContainer> container_;
  ProviderSubscription userWatch_;
};

test::BackendProcess* AuthFormTest::backend_ = nullptr;

TEST_F(AuthFormTest, code_sign_in_trims_the_fields_signs_the_user_in_and_sends_both_events) {
  form()->updateEmail("  code-user@example.com \t");
  run(form()->sendSignInCode());
  EXPECT_EQ(state().step, AuthStep::enterCode);
  EXPECT_EQ(state().email, "  code-user@example.com \t") << "the typed text stays as typed";
  EXPECT_FALSE(state().isLoading);
  EXPECT_EQ(events_->logged, std::vector<std::string>{"otp_requested"});
  const std::string code = lastCode("code-user@example.com");
  ASSERT_EQ(code.size(), 6u) << "no code mailed to the trimmed address";
  EXPECT_EQ(signedInUserId(), std::nullopt);

  // The blank makes seven typed characters, of which six remain after trimming, so the
  // verification is allowed and the server gets the plain code.
  form()->updateCode(code + " ");
  run(form()->verifySignInCode());
  EXPECT_EQ(state(), AuthFormState{});
  ASSERT_TRUE(client_->currentSession().has_value());
  EXPECT_EQ(signedInUserId(), client_->currentSession()->userId);
  EXPECT_EQ(events_->logged, (std::vector<std::string>{"otp_requested", "otp_verified"}));
  EXPECT_EQ(events_->flushes, 1);
  // The events wait in a database queue that empties once the backend has taken them. The outside
  // work is checked first, so the queue is queried only when no request is under way.
  ASSERT_TRUE(runUntil([&] { return loop().externalWork() == 0 && run(database().clientEventBatch()).empty(); }))
      << "the backend did not take the queued events";
}

TEST_F(AuthFormTest, refusals_show_the_servers_message_and_keep_the_step_and_every_field) {
  struct Case {
    const char* name;
    std::function<void()> fill;
    std::function<Task<void>(AuthFormNotifier&)> submit;
    AuthStep step;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"wrong e-mail code",
       [&] {
         requestCode("wrong-code@example.com");
         const std::string code = lastCode("wrong-code@example.com");
         // Has to be wrong yet well formed: six digits pass the form's own check, so the refusal
         // really comes from the server. If the mailed code happens to be 000000, 111111 is sent
         // instead.
         form()->updateCode(code == "000000" ? "111111" : "000000");
       },
       [](AuthFormNotifier& form) { return form.verifySignInCode(); }, AuthStep::enterCode,
       "Token has expired or is invalid"},
      {"wrong password",
       [&] {
         form()->updateEmail(kReviewer);
         form()->updatePassword("guess");
       },
       [](AuthFormNotifier& form) { return form.signInWithPassword(); }, AuthStep::enterEmail,
       "Invalid login credentials"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Gives each row a new client and form; otherwise the second row would start at the code step
    // with the first row's error.
    useBackend(*backend_);
    c.fill();
    // A copy, since the submit changes the state that the reference points to.
    const AuthFormState typed = state();
    run(c.submit(*form()));
    EXPECT_EQ(state().error, c.message);
    EXPECT_EQ(state().step, c.step);
    EXPECT_EQ(state().email, typed.email);
    EXPECT_EQ(state().code, typed.code);
    EXPECT_EQ(state().password, typed.password);
    EXPECT_FALSE(state().isLoading);
    EXPECT_EQ(signedInUserId(), std::nullopt);
  }
}

TEST_F(AuthFormTest, an_operation_whose_enabling_value_is_false_sends_nothing) {
  // Capitals and blanks in the setting, to be matched by the differently typed address at the end
  // of the test.
  environment_.set("VESSA_REVIEWER_EMAIL", " Reviewer@Example.com ");
  struct Case {
    const char* name;
    const char* email;
    const char* code;
    const char* password;
    std::function<Task<void>(AuthFormNotifier&)> submit;
  };
  auto send = [](AuthFormNotifier& form) { return form.sendSignInCode(); };
  auto verify = [](AuthFormNotifier& form) { return form.verifySignInCode(); };
  auto password = [](AuthFormNotifier& form) { return form.signInWithPassword(); };
  const std::vector<Case> cases = {
      {"address without @", "nobody.example.com", "", "", send},
      {"blank address", "   ", "", "", send},
      {"5-digit code", "short@example.com", "12345", "", verify},
      {"7-digit code", "long@example.com", " 1234567 ", "", verify},
      {"password sign-in without a password", "REVIEWER@EXAMPLE.COM", "", "", password},
      {"password sign-in without @", "reviewer.example.com", "", kReviewerPassword, password},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    form()->updateEmail(c.email);
    form()->updateCode(c.code);
    form()->updatePassword(c.password);
    const AuthFormState before = state();
    run(c.submit(*form()));
    // Comparing the whole state shows that the call returned early: no error, no new step and no
    // loading flag left behind.
    EXPECT_EQ(state(), before);
    // An address that was never mailed gives an empty code. This works because no other test
    // requests a code for the addresses in the table; the lookup needs them trimmed, so "   "
    // becomes an empty address.
    EXPECT_EQ(lastCode(std::string(trimWhiteSpace(c.email))), "") << "a code was mailed";
    EXPECT_EQ(signedInUserId(), std::nullopt);
  }
  form()->updateEmail("  REVIEWER@example.COM");
  EXPECT_TRUE(state().isReviewerEmail(reviewerEmailAddress())) << "the reviewer address typed in capitals";
}

TEST_F(AuthFormTest, reviewer_signs_in_with_the_password_as_typed) {
  environment_.set("VESSA_REVIEWER_EMAIL", kReviewer);
  // The address is typed with blanks here and still signs in, while the password further down is
  // refused for a single extra blank.
  form()->updateEmail(std::string(" ") + kReviewer + " ");
  ASSERT_TRUE(state().isReviewerEmail(reviewerEmailAddress()));
  form()->updatePassword(kReviewerPassword);
  run(form()->signInWithPassword());
  EXPECT_EQ(state(), AuthFormState{});
  ASSERT_TRUE(client_->currentSession().has_value());
  EXPECT_EQ(signedInUserId(), client_->currentSession()->userId);

  // Ends the session so the second attempt starts signed out. If the form trimmed the password,
  // that attempt would succeed and leave no error.
  run(client_->signOut(SignOutScope::local));
  form()->updateEmail(kReviewer);
  form()->updatePassword(std::string(kReviewerPassword) + " ");
  run(form()->signInWithPassword());
  EXPECT_EQ(state().error, "Invalid login credentials") << "the password was trimmed";
}

TEST_F(AuthFormTest, back_to_email_keeps_the_address_and_typing_clears_an_error) {
  requestCode("back@example.com");
  form()->updateCode("123");
  form()->updatePassword("secret");
  // Puts the error in directly, so no failing request is needed. Code and password were filled for
  // the same reason: their clearing has to be visible.
  form()->setState(state().copyWith({.error = [] { return std::optional<std::string>("shown"); }}));
  form()->backToEmail();
  EXPECT_EQ(state().step, AuthStep::enterEmail);
  EXPECT_EQ(state().email, "back@example.com");
  EXPECT_EQ(state().code, "");
  EXPECT_EQ(state().password, "");
  EXPECT_EQ(state().error, std::nullopt);

  const std::vector<std::pair<const char*, std::function<void(AuthFormNotifier&)>>> typing = {
      {"e-mail", [](AuthFormNotifier& form) { form.updateEmail("other@example.com"); }},
      {"code", [](AuthFormNotifier& form) { form.updateCode("1"); }},
      {"password", [](AuthFormNotifier& form) { form.updatePassword("p"); }},
  };
  for (const auto& [field, type] : typing) {
    SCOPED_TRACE(field);
    // Set again for each field, because the typing of the row before has already cleared it.
    form()->setState(state().copyWith({.error = [] { return std::optional<std::string>("shown"); }}));
    type(*form());
    EXPECT_EQ(state().error, std::nullopt);
  }
}

TEST_F(AuthFormTest, a_session_the_keyring_cannot_keep_shows_the_keyring_message_and_is_recorded) {
  useBackend(*backend_, /*withFallback=*/false);
  requestCode("no-keyring@example.com");
  form()->updateCode(lastCode("no-keyring@example.com"));
  // Stopped only now, so the request for the code still meets a working keyring and the failure
  // falls in the verification, where the session has to be stored.
  keyringDaemon_.stopKeyring();
  run(form()->verifySignInCode());

  const auto recorded = *container_->read(keyringDiagnosticsProvider);
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_FALSE(recorded[0].code.empty());
  EXPECT_TRUE(recorded[0].at.isUtc());
  EXPECT_EQ(recorded[0].at, clock().now());
  // The expected text is rebuilt from the recorded code and message, which ties what the user sees
  // and what the diagnostics keep to the same failure.
  EXPECT_EQ(state().error,
            secureStorageUnavailableMessageFor(SecureStorageUnavailableException(recorded[0].code, recorded[0].message)));
  EXPECT_EQ(state().step, AuthStep::enterCode);
  EXPECT_FALSE(state().isLoading);
  // The server accepted the code, but a session that could not be stored does not count as signed
  // in. The form stays on the code step with the message.
  EXPECT_EQ(signedInUserId(), std::nullopt);
  keyringDaemon_.startKeyring();
}

// A sign-out after a full sign-in, with account data on the device.
// A new user's keyring, which has no collection yet and asks for the password
// of a new one when first written to. It comes up only once the code was sent, so the keyring asks when the
// verified session is written.
class AuthFormKeyringPromptTest : public AuthFormTest {
 protected:
  AuthFormKeyringPromptTest() : AuthFormTest(test::KeyringSetup::noDefaultCollection) {}
  void SetUp() override {
    // The base class has already constructed the daemon. It is stopped before the base SetUp
    // initializes the client, so that reading a stored session cannot raise a prompt; the fallback
    // files serve as storage meanwhile.
    keyringDaemon_.stopKeyring();
    AuthFormTest::SetUp();
  }
  // The container's own key store has a keyring object of its own, which has
  // not seen the dismissal and may ask too; nobody would answer it.
  void TearDown() override {
    // Stands in for the base TearDown, whose wait would hang on an unanswered prompt: such a
    // request counts as outside work until its window is dismissed. So this loop turns the event
    // loop and dismisses whatever prompt appears, until no work is left.
    container_.reset();
    while (loop().externalWork() != 0) {
      runUntilIdle();
      if (display_->showsWindow(test::keyringPromptWindowClass)) {
        display_->dismissWindow(test::keyringPromptWindowClass, std::chrono::seconds(60));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  // The loop runs meanwhile: the request gets there through it. Generous for a loaded machine.
  bool runUntilPromptShows() {
    // Measured in real time, because the prompt comes from another process that does not follow
    // the test's clock. With a pause of 50 ms between looks, 60 seconds allow at most about 1200
    // of them.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      runUntilIdle();
      if (display_->showsWindow(test::keyringPromptWindowClass)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
};

TEST_F(AuthFormKeyringPromptTest, while_a_keyring_prompt_holds_verifying_the_form_shows_progress_and_back_works) {
  requestCode("prompt@example.com");
  keyringDaemon_.startKeyring();
  form()->updateCode(lastCode("prompt@example.com"));
  // Started without waiting for its end: run would not return until the prompt is answered, and
  // the answer comes further down in this same test.
  auto verify = form()->verifySignInCode().start();
  ASSERT_TRUE(runUntilPromptShows()) << "verifying did not reach the keyring";

  EXPECT_TRUE(state().isLoading);
  // Going back resets the step and the code but leaves the loading flag alone. With the flag set,
  // the form allows no new request while the first is pending.
  form()->backToEmail();
  EXPECT_EQ(state().step, AuthStep::enterEmail);
  EXPECT_EQ(state().code, "");
  EXPECT_TRUE(state().isLoading) << "the verification still waits";

  ASSERT_TRUE(display_->dismissWindow(test::keyringPromptWindowClass, std::chrono::seconds(60)));
  await(std::move(verify));
  // The verification resets the form when it completes, even though the user had gone back in the
  // meantime. The session has the fallback files to go to, so declining the keyring does not fail
  // the sign-in as it does in the test without them.
  EXPECT_EQ(state(), AuthFormState{});
  EXPECT_TRUE(signedInUserId().has_value()) << "the declined prompt kept the sign-in from completing";
}

// Leaves something of the account in each place that sign-out is checked against: the backend's
// device list, the local database, the config, authorized_keys, the sync providers and the form.
// Each trace has to be there beforehand, or its absence afterwards would prove nothing.
class SignOutTest : public AuthFormTest {
 protected:
  void signInWithAccountData(const std::string& email) {
    signInWithCode(email);
    userId_ = *signedInUserId();
    installationId_ = await(database().installationId());
    // The backend must know this installation, otherwise sign-out would have no device to revoke.
    // The same installation id goes into the local table below.
    Json report = Json::object();
    report["device_installation_id"] = installationId_;
    report["device_name"] = "Desk";
    report["device_platform"] = "linux";
    run(client_->rpc("report_device", std::move(report)));

    const Instant seen = clock().now();
    run(database().store().insert(database().devices(),
                                  DevicesCompanion::insert(userId_, installationId_, "Desk", "linux", seen, seen)));
    NewSessionDefaults defaults;
    defaults.customName = "mine";
    run(config().saveNewSessionDefaults(defaults));
    storeDefaultsRow(userId_);
    // A control row: sign-out has to delete by user id, and this row must survive it.
    storeDefaultsRow("another-user");
    // A fixed seed of 32 bytes, the length Ed25519 requires, gives the same key on each run.
    run(defaultAuthorizedKeysFile().writeAuthorizedKeysSection(
        std::vector<std::string>{ed25519KeyPairFromSeed(std::string(32, 'k'), 1).publicKey}));
    ASSERT_NE(fileText(authorizedKeys()).find(kManagedSectionStart), std::string::npos);

    // These two providers hold account data in memory, so they are filled as well; clearing the
    // database alone would not empty them.
    container_->read(downlinkSyncProvider)->useProfile(userId_);
    container_->read(accountProjectsFetchProvider.notifier())->record(userId_, {"project-1"});
    form()->updateEmail("typed-before-sign-out@example.com");
  }

  // The user's defaults in the database, with the cursor of their download.
  void storeDefaultsRow(const std::string& userId) {
    run(database().writeLocalNewSessionDefaults(userId, "{\"customName\":\"mine\"}", "2026-12-18T05:00:00.000Z"));
    run(database().store().insert(database().downlinkCursors(),
                                  DownlinkCursorsCompanion::insert(userId, "newSessionDefaults",
                                                                   "2026-12-18T05:00:00.000Z", "[]")));
  }
  bool hasDefaultsRow(const std::string& userId) {
    return run(database().newSessionDefaultsRow(userId)).has_value();
  }
  std::size_t defaultsCursors(const std::string& userId) {
    Query cursors;
    cursors.where = "profile_id = ? AND dataset = 'newSessionDefaults'";
    cursors.params = {SqlValue(userId)};
    return run(database().store().select(database().downlinkCursors(), std::move(cursors))).size();
  }

  std::filesystem::path authorizedKeys() const { return dir_ / "home" / ".ssh" / "authorized_keys"; }
  std::vector<AccountDeviceRow> localDevices() { return run(database().store().select(database().devices())); }

  // What the backend lists for this installation, seen from a new sign-in of
  // the same account.
  Json backendDevice(const std::string& email) {
    // A separate client with empty storage options, so its sign-in touches neither the keyring nor
    // the form's session. It talks to the suite's backend while lastCode reads from the current
    // one, so this helper needs both to be the same process.
    SupabaseClient other(SupabaseClientConfig{backend_->url(), backend_->publishableKey()}, routedClient(*backend_),
                         SupabaseAuthStorageOptions{});
    run(other.signInWithOtp(email, true));
    run(other.verifyOtp(email, lastCode(email)));
    for (const auto& device : run(other.rpc("list_account_devices", Json::object()))) {
      if (device["installation_id"] == installationId_) return device;
    }
    // A null value means the installation is not listed; callers check for an object before
    // reading fields.
    return Json();
  }

  std::string userId_;
  std::string installationId_;
};

TEST_F(SignOutTest, signed_in_user_is_revoked_and_every_trace_of_the_account_leaves_the_device) {
  signInWithAccountData("leaving@example.com");
  // Both counters are noted before sign-out and must be higher afterwards, which shows that the
  // work was done even where the end state alone would not tell.
  const auto connectionChanges = container_->read(connectionManagerProvider)->changes().value();
  const auto downlinkGeneration = container_->read(downlinkSyncProvider)->generation();
  // The sync of the signed-in user, once the device's preferences (which
  // rebuild it) are loaded; signing out rebuilds the provider.
  std::shared_ptr<NavigationRemoteSync> navigation;
  ASSERT_TRUE(runUntil([&] {
    if (!container_->read(devicePreferencesRowProvider).hasValue()) return false;
    // Read anew on each pass, since loading the preferences replaces the object. The shared
    // pointer then keeps the signed-in user's instance alive after sign-out, so it can be asked
    // whether it has stopped.
    navigation = container_->read(navigationSyncProvider);
    return navigation->activeUserId() == userId_;
  }));

  run(form()->signOut());
  EXPECT_EQ(state(), AuthFormState{});
  EXPECT_EQ(signedInUserId(), std::nullopt);
  EXPECT_EQ(client_->currentSession(), std::nullopt);
  EXPECT_EQ(storedSession(), std::nullopt) << "the session stayed in the keyring";
  EXPECT_TRUE(localDevices().empty());
  EXPECT_FALSE(run(config().hasNewSessionDefaults()));
  EXPECT_FALSE(hasDefaultsRow(userId_)) << "the user's new-session defaults stayed in the database";
  EXPECT_EQ(defaultsCursors(userId_), 0u);
  EXPECT_TRUE(hasDefaultsRow("another-user"));
  EXPECT_EQ(defaultsCursors("another-user"), 1u);
  EXPECT_EQ(fileText(authorizedKeys()).find(kManagedSectionStart), std::string::npos);

  EXPECT_TRUE(*container_->read(accountScopeSuspendedProvider));
  EXPECT_EQ(container_->read(downlinkSyncProvider)->profileId(), std::nullopt);
  EXPECT_GT(container_->read(downlinkSyncProvider)->generation(), downlinkGeneration);
  EXPECT_EQ(navigation->activeUserId(), std::nullopt) << "the navigation sync went on for the old user";
  EXPECT_EQ(*container_->read(accountProjectsFetchProvider), std::nullopt);
  EXPECT_GT(container_->read(connectionManagerProvider)->changes().value(), connectionChanges)
      << "the connections were not disposed";

  // The device is expected to stay listed with revoked_at filled in, so a missing entry is a
  // different failure from one that is not revoked.
  const Json device = backendDevice("leaving@example.com");
  ASSERT_TRUE(device.is_object()) << "the backend lost the device";
  EXPECT_FALSE(device["revoked_at"].is_null()) << "the device was not revoked";
}

TEST_F(SignOutTest, without_a_session_only_the_devices_table_and_the_form_are_cleared) {
  const Instant seen = clock().now();
  const std::string installationId = await(database().installationId());
  // A device row with nobody signed in: sign-out empties this table whether or not there is a
  // session.
  run(database().store().insert(database().devices(),
                                DevicesCompanion::insert("user-1", installationId, "Desk", "linux", seen, seen)));
  NewSessionDefaults defaults;
  defaults.customName = "kept";
  run(config().saveNewSessionDefaults(defaults));
  storeDefaultsRow("user-1");
  const auto connectionChanges = container_->read(connectionManagerProvider)->changes().value();
  form()->updateEmail("someone@example.com");

  // With no session there is no user id to say whose data should go, so the saved defaults stay,
  // the account scope is not suspended and the connections are left alone.
  run(form()->signOut());
  EXPECT_EQ(state(), AuthFormState{});
  EXPECT_TRUE(localDevices().empty());
  EXPECT_TRUE(run(config().hasNewSessionDefaults())) << "no user's defaults to clear";
  EXPECT_TRUE(hasDefaultsRow("user-1"));
  EXPECT_FALSE(*container_->read(accountScopeSuspendedProvider));
  EXPECT_EQ(container_->read(connectionManagerProvider)->changes().value(), connectionChanges);
}

TEST_F(SignOutTest, with_the_backend_gone_sign_out_still_ends_signed_out_and_cleared) {
  // A process of its own, because the test ends it midway and the suite's shared backend has to
  // live on.
  auto doomed = std::make_unique<test::BackendProcess>(VESSA_BACKEND_BINARY);
  useBackend(*doomed);
  signInWithAccountData("cut-off@example.com");
  // Ended only after the account data is in place, so signing in works normally and sign-out is
  // the first step to find the backend gone. The device cannot be revoked then, yet the local
  // clearing must still run to its end.
  doomed.reset();

  run(form()->signOut());
  EXPECT_EQ(state(), AuthFormState{});
  EXPECT_EQ(signedInUserId(), std::nullopt);
  EXPECT_EQ(storedSession(), std::nullopt);
  EXPECT_TRUE(localDevices().empty());
  EXPECT_FALSE(run(config().hasNewSessionDefaults()));
  EXPECT_FALSE(hasDefaultsRow(userId_));
  EXPECT_EQ(fileText(authorizedKeys()).find(kManagedSectionStart), std::string::npos);
  // Together with the checks above, this shows the same local result as an online sign-out; the
  // backend's device list is left out, as there is no process to ask.
  EXPECT_TRUE(*container_->read(accountScopeSuspendedProvider));
}

}  // namespace
}  // namespace vessa
