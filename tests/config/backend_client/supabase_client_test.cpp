#include "config/backend_client/supabase_client.h"

#include <arpa/inet.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/backend_client/backend_refusal.h"
#include "config/backend_client/supabase_http_client.h"
#include "config/backend_client/supabase_inner_client_io.h"
#include "config/backend_client/supabase_route.h"
#include "core/text/base64.h"
#include "core/base/errors.h"
#include "core/memory/gobject_ptr.h"
#include "core/text/json.h"
#include "data/keyring/key_store.h"
#include "data/preferences/preference_store.h"
#include "data/keyring/secret_file_fallback.h"
#include "domain/devices/device_envelope_crypto.h"
#include "support/backend_process.h"
#include "support/signed_in_client.h"
#include "support/log_capture.h"
#include "support/loop_test.h"
#include "support/private_keyring.h"
#include "support/temp_dir.h"
#include "test_paths.h"

namespace vessa {
namespace {

using namespace std::chrono_literals;

// SetUpTestSuite registers this pair with the backend, so a refused password in the tests concerns
// the password and not an unknown account.
constexpr char kReviewer[] = "reviewer@example.com";
constexpr char kReviewerPassword[] = "correct horse battery";

// Keeps just the kinds of events, so that one comparison checks their order and their number.
std::vector<AuthChangeEvent> eventsOf(const std::vector<AuthState>& states) {
  std::vector<AuthChangeEvent> events;
  for (const auto& state : states) events.push_back(state.event);
  return events;
}

// Stands in for the backend where the test reads what the client sends.
class RecordingHttpClient final : public HttpClient {
 public:
  explicit RecordingHttpClient(std::string answer) : answer_(std::move(answer)) {}
  // Every request gets status 200 and the same body, whatever its URL. The request is recorded
  // before the answer is built, so a test can inspect it once the call ends.
  Task<HttpResponse> send(HttpRequest request) override {
    requests.push_back(request);
    HttpResponse response;
    response.status = 200;
    response.body = answer_;
    response.url = request.url;
    co_return response;
  }
  void close() override {}

  std::vector<HttpRequest> requests;

 private:
  std::string answer_;
};

// The real keyring, except that a write, once armed, waits on its worker
// thread until the test lets it finish; reads and removals pass at once.
class HeldWriteKeyring final : public SecureKeyring {
 public:
  // The wrapped keyring does the real storing, so a held write still lands in the same place once
  // released.
  explicit HeldWriteKeyring(std::shared_ptr<SecureKeyring> inner) : inner_(std::move(inner)) {}
  std::optional<std::string> read(const std::string& key) override { return inner_->read(key); }
  void write(const std::string& key, const std::string& value) override {
    // Waiting on the condition gives the mutex up, which lets the test thread call writing() and
    // release() while the write is held.
    std::unique_lock lock(mutex_);
    if (armed_) {
      // Set under the lock before waiting, so a true writing() tells the test that the write has
      // reached the gate. It is not reset, so one object serves for one hold.
      writing_ = true;
      // The predicate covers spurious wakeups, and the shared mutex keeps a release() from
      // slipping in between the check and the wait.
      released_.wait(lock, [this] { return !armed_; });
    }
    // The inner write runs unlocked, so a slow keyring call does not block arm(), writing() or
    // release().
    lock.unlock();
    inner_->write(key, value);
  }
  void remove(const std::string& key) override { inner_->remove(key); }

  // Has to come before the write it should catch; a write that already passed the check goes
  // straight through.
  void arm() {
    std::lock_guard lock(mutex_);
    armed_ = true;
  }
  bool writing() {
    std::lock_guard lock(mutex_);
    return writing_;
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      armed_ = false;
    }
    // Notifying after the lock is dropped lets the woken worker take the mutex at once.
    released_.notify_all();
  }

 private:
  std::shared_ptr<SecureKeyring> inner_;
  std::mutex mutex_;
  std::condition_variable released_;
  bool armed_ = false;
  bool writing_ = false;
};

// Header names are compared without regard to ASCII case and the first match wins. A missing
// header gives nullopt, which stays distinct from an empty value.
std::optional<std::string> headerOf(const HttpRequest& request, const std::string& name) {
  for (const auto& [key, value] : request.headers) {
    if (g_ascii_strcasecmp(key.c_str(), name.c_str()) == 0) return value;
  }
  return std::nullopt;
}

// The challenge is computed over the raw digest, while sha256Hex returns text. Each pair of digits
// becomes one byte again, so "ff" turns into the single byte 255; encoding the hex text itself
// would give a different challenge.
std::string sha256Of(const std::string& text) {
  const std::string hex = seal_crypto::sha256Hex(text);
  std::string digest;
  // Testing i + 1 keeps both digits of a pair inside the string and copes with an empty one.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    digest.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return digest;
}

class SupabaseClientTest : public test::LoopTest {
 protected:
  static void SetUpTestSuite() {
    // A newly started backend has no clock shift, so the recorded shift must restart at zero
    // together with it.
    serverShift_ = Duration(0);
    backend_ = new test::BackendProcess(VESSA_BACKEND_BINARY, {std::string("VESSA_BACKEND_PASSWORD_ACCOUNTS=") +
                                                                   kReviewer + "=" + kReviewerPassword});
  }
  static void TearDownTestSuite() {
    // The process lives as long as this object; clearing the pointer afterwards leaves no dangling
    // value behind.
    delete backend_;
    backend_ = nullptr;
  }

  // Tokens expire by the backend's clock; the client reads its own, so both
  // must agree.
  void SetUp() override {
    // An earlier test may have moved the shared backend ahead. After a shift of 3600 seconds, for
    // example, the clock of the next test has to start 3600 seconds ahead as well, or token expiry
    // would be misjudged.
    matchRealWallClock(serverShift_);
  }

  const test::BackendProcess& backend() const { return *backend_; }

  // The first address is the direct route and the second the proxy route, so a test of an
  // unreachable backend has to make both unreachable.
  std::shared_ptr<HttpClient> routedClient(const std::string& direct, const std::string& proxy) {
    auto routes = std::make_shared<SupabaseRouteState>(direct, proxy);
    return std::make_shared<SupabaseFallbackClient>(routes, createSupabaseInnerClient());
  }

  // Both secrets through the keyring and a fallback directory of this test.
  SupabaseAuthStorageOptions storage() const {
    // Each call builds new storage objects over the same keyring, fallback and preferences. Two
    // clients made from separate calls therefore behave like two starts of the app on one device.
    SecureValueStore store(keyring_, fallback_, preferences_);
    // Fields not set below keep their defaults.
    SupabaseAuthStorageOptions options;
    options.localStorage = std::make_shared<SecureSupabaseSessionStorage>(sessionKey_, store);
    options.pkceAsyncStorage = std::make_shared<SecureSupabasePkceStorage>(store);
    return options;
  }

  // The options are taken by value and moved in, so a test can adjust its own copy first, for
  // instance to swap in a storage without a fallback.
  std::unique_ptr<SupabaseClient> client(SupabaseAuthStorageOptions options) {
    return std::make_unique<SupabaseClient>(SupabaseClientConfig{backend().url(), backend().publishableKey()},
                                            routedClient(backend().url(), backend().proxyUrl()), std::move(options));
  }

  // Bypasses SupabaseClient and its routes, so the caller must set the key and token headers
  // itself.
  HttpResponse plainSend(HttpRequest request) { return run(inner_->send(std::move(request))); }

  std::string lastCode(const std::string& email) {
    std::string code = backend().lastCode(email);
    // Throwing here makes a missing mail fail at its cause, instead of later as a refused empty
    // code.
    if (code.empty()) throw StateError("no mail to " + email);
    return code;
  }

  // Moves the backend's clock and the loop's clock together; timers due on
  // the way fire.
  void passTime(Duration by) {
    HttpRequest request;
    request.method = "POST";
    request.url = backend().url() + "/_test/clock";
    // The backend receives whole seconds, so by should hold no fraction: the cast drops it, while
    // advance() would still apply it to the loop.
    request.body = toJsonText(Json{{"seconds", std::chrono::duration_cast<seconds>(by).count()}});
    request.headers = {{"Content-Type", "application/json"}};
    // The backend's clock moves first, because timers fired by advance() may call it and must find
    // it at the new time already. The shift is recorded once the backend has accepted it, so both
    // stay equal for the next test.
    ASSERT_EQ(plainSend(std::move(request)).status, 200);
    serverShift_ += by;
    advance(by);
  }

  // Asks the backend itself whether a token still stands: the tests expect 200 for a live session
  // and 401 after sign-out has revoked it.
  int userStatusWith(const std::string& accessToken) {
    HttpRequest request;
    request.url = backend().url() + "/auth/v1/user";
    request.headers = {{"apikey", backend().publishableKey()}, {"Authorization", "Bearer " + accessToken}};
    return plainSend(std::move(request)).status;
  }

  // The code request must finish before the code is looked up, since the mail is its result.
  // Passing true lets the backend create the account when the address is new.
  AuthSession signIn(SupabaseClient& client, const std::string& email) {
    run(client.signInWithOtp(email, true));
    return run(client.verifyOtp(email, lastCode(email)));
  }

  // Reads through newly built storage rather than through a client, so it shows what the next
  // start would find.
  std::optional<std::string> storedSession() { return run(storage().localStorage->accessToken()); }
  std::optional<std::string> storedVerifier() { return run(storage().pkceAsyncStorage->getItem(pkceVerifierKey)); }

  // Collects every auth event of a client from now on.
  class Recorder {
   public:
    // Listening begins at construction, so where a test creates its Recorder decides which events
    // it sees. The callback captures this, so the object must stay where it was built.
    explicit Recorder(SupabaseClient& client)
        : subscription_(client.authStateChanges().listen([this](const AuthState& state) { states.push_back(state); })) {}
    // Declared above the subscription so that it is destroyed after it; the callback then has no
    // chance to write to a dead vector.
    std::vector<AuthState> states;

   private:
    StreamSubscription subscription_;
  };

  // Static because one process serves the whole suite, while googletest builds a new fixture
  // object for each test.
  static test::BackendProcess* backend_;
  static Duration serverShift_;

  // Comes first so that the keyring service is up before the stores below are built and outlasts
  // them on teardown.
  test::PrivateKeyring keyringDaemon_;
  test::TempDir dir_;
  // Has the form that a host beginning with the label 127 gives, as in a loopback address.
  std::string sessionKey_ = "sb-127-auth-token";
  std::shared_ptr<PreferenceStore> preferences_ = std::make_shared<JsonFilePreferenceStore>(dir_ / "preferences.json");
  std::shared_ptr<LinuxSecretFallbackStore> fallback_ =
      std::make_shared<LinuxSecretFallbackStore>([base = dir_.path()] { return base; });
  std::shared_ptr<SecureKeyring> keyring_ = std::make_shared<SecretServiceKeyring>();
  // Used for the tests' own requests; the clients under test get separate inner clients from
  // routedClient.
  std::shared_ptr<HttpClient> inner_ = createSupabaseInnerClient();
};

test::BackendProcess* SupabaseClientTest::backend_ = nullptr;
Duration SupabaseClientTest::serverShift_{0};

TEST_F(SupabaseClientTest, email_code_sign_in_is_persisted_and_restored_by_the_next_start) {
  test::LogCapture logs;
  auto first = client(storage());
  Recorder events(*first);
  run(first->initialize());

  run(first->signInWithOtp("code-user@example.com", true));
  const auto verifier = storedVerifier();
  ASSERT_TRUE(verifier.has_value()) << "the verifier must outlive the app until the code is entered";
  // PKCE asks for a verifier of at least 43 characters.
  EXPECT_GE(verifier->size(), 43u);

  const std::string code = lastCode("code-user@example.com");
  const AuthSession session = run(first->verifyOtp("code-user@example.com", code));
  // Events can still be queued on the loop when the call completes, so it is drained before they
  // are compared.
  runUntilIdle();
  EXPECT_FALSE(session.userId.empty());
  // The account's attributes come along; the restored session below keeps them.
  EXPECT_EQ(session.appMetadata.value("iroh_p3", false), true) << session.appMetadata.dump();
  EXPECT_EQ(first->currentSession(), session);
  ASSERT_EQ(eventsOf(events.states), (std::vector{AuthChangeEvent::initialSession, AuthChangeEvent::signedIn}));
  // Nothing was stored before this start, yet the initial event is still sent, carrying no
  // session.
  EXPECT_EQ(events.states[0].session, std::nullopt);
  EXPECT_EQ(events.states[1].session, session);

  const auto stored = storedSession();
  ASSERT_TRUE(stored.has_value());
  const Json json = parseJson(*stored);
  EXPECT_EQ(json["access_token"], session.accessToken);
  EXPECT_EQ(json["user"]["id"], session.userId);
  EXPECT_EQ(storedVerifier(), std::nullopt) << "a used verifier stays behind";

  // Knows nothing of the first client except through the shared storage, so an equal session
  // proves that all its fields survive being stored and parsed again.
  auto second = client(storage());
  Recorder restored(*second);
  run(second->initialize());
  runUntilIdle();
  EXPECT_EQ(second->currentSession(), session);
  ASSERT_EQ(eventsOf(restored.states), std::vector{AuthChangeEvent::initialSession});
  EXPECT_EQ(restored.states[0].session, session);
  EXPECT_TRUE(run(second->rpc("get_server_time", Json::object())).is_string());

  // The capture spans both clients, so neither the sign-in, the restore nor the call above may
  // have logged the code or the access token.
  for (const auto& line : logs.lines()) {
    EXPECT_EQ(line.find(code), std::string::npos) << line;
    EXPECT_EQ(line.find(session.accessToken), std::string::npos) << line;
  }
}

TEST_F(SupabaseClientTest, code_request_carries_the_challenge_of_the_stored_verifier_and_the_key) {
  // This one body answers all three requests: verifyOtp reads it as a session, the code request
  // needs no more than its success, and the rpc receives it as a result. It gives expires_in but
  // no absolute expiry.
  const std::string session = toJsonText(Json{{"access_token", "access-1"},
                                              {"token_type", "bearer"},
                                              {"expires_in", 3600},
                                              {"refresh_token", "refresh-1"},
                                              {"user", {{"id", "user-1"}}}});
  auto http = std::make_shared<RecordingHttpClient>(session);
  // The base URL ends in a slash, and the expected request URLs show that it must not be doubled
  // when paths are joined. Nothing is sent to that address.
  SupabaseClient subject(SupabaseClientConfig{"http://127.0.0.1:9/", "publishable-1"}, http, storage());

  run(subject.signInWithOtp("someone@example.com", false));
  ASSERT_EQ(http->requests.size(), 1u);
  const HttpRequest& request = http->requests[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.url, "http://127.0.0.1:9/auth/v1/otp");
  EXPECT_EQ(headerOf(request, "apikey"), "publishable-1");
  // Before sign-in the publishable key also serves as the bearer token. Later the access token
  // takes its place there, while the apikey header stays the same.
  EXPECT_EQ(headerOf(request, "Authorization"), "Bearer publishable-1");
  const Json body = parseJson(*request.body);
  const auto verifier = storedVerifier();
  ASSERT_TRUE(verifier.has_value());
  EXPECT_EQ(body["email"], "someone@example.com");
  EXPECT_EQ(body["create_user"], false);
  // Recomputed from the stored verifier, which ties the challenge sent out to the secret kept on
  // the device; a mismatch would make the later exchange fail.
  EXPECT_EQ(body["code_challenge"], base64UrlEncode(sha256Of(*verifier)));
  EXPECT_EQ(body["code_challenge_method"], "s256");

  run(subject.verifyOtp("someone@example.com", "123456"));
  run(subject.rpc("anything", Json()));
  ASSERT_EQ(http->requests.size(), 3u);
  EXPECT_EQ(parseJson(*http->requests[1].body),
            (Json{{"type", "email"}, {"email", "someone@example.com"}, {"token", "123456"}}));
  EXPECT_EQ(http->requests[2].url, "http://127.0.0.1:9/rest/v1/rpc/anything");
  EXPECT_EQ(headerOf(http->requests[2], "Authorization"), "Bearer access-1");
  EXPECT_EQ(headerOf(http->requests[2], "apikey"), "publishable-1");
  // The client has to add 3600 seconds to its own clock; accepting anything above 3500 leaves room
  // for time that passes during the test.
  EXPECT_GT(*subject.expiresAt(), clock().wallMicrosSinceEpoch() / 1000000 + 3500) << "expiry from expires_in";
}

TEST_F(SupabaseClientTest, magic_link_of_a_pairing_code_signs_a_new_device_in_as_the_same_user) {
  auto paired = client(storage());
  const AuthSession owner = signIn(*paired, "pairing@example.com");
  // The signed-in device asks for a code, the newcomer trades that code for a token hash, and the
  // hash then signs the newcomer in without any mail.
  const FunctionResponse issued =
      run(paired->invokeFunction("vessa_link-pairing", Json{{"action", "issue"}, {"carrier", "screen"}}));
  ASSERT_EQ(issued.status, 200) << issued.body.dump();

  // Given none of this test's storages, so it does not pick up or replace the session of the
  // paired client.
  SupabaseClient newcomer(SupabaseClientConfig{backend().url(), backend().publishableKey()},
                          routedClient(backend().url(), backend().proxyUrl()), SupabaseAuthStorageOptions{});
  Recorder events(newcomer);
  const FunctionResponse consumed = run(newcomer.invokeFunction(
      "vessa_link-pairing", Json{{"action", "consume"}, {"installation_id", "install-2"}, {"code", issued.body["code"]}}));
  ASSERT_EQ(consumed.status, 200) << "a signed-out call must carry the publishable key: " << consumed.body.dump();

  const AuthSession session = run(newcomer.verifyOtpTokenHash(consumed.body["token_hash"].get<std::string>()));
  runUntilIdle();
  // Same user but a different access token: the new device gets a session of its own and does not
  // share the owner's.
  EXPECT_EQ(session.userId, owner.userId);
  EXPECT_NE(session.accessToken, owner.accessToken);
  // The newcomer was not initialized, so no initialSession event comes before the sign-in.
  EXPECT_EQ(eventsOf(events.states), std::vector{AuthChangeEvent::signedIn});
}

TEST_F(SupabaseClientTest, auth_refusals_carry_the_servers_status_code_and_message) {
  struct Case {
    const char* name;
    // Takes the client as a parameter, so one table of calls can run against a new client for
    // every case.
    std::function<Task<AuthSession>(SupabaseClient&)> call;
    int status;
    const char* errorCode;
    const char* message;
  };
  // The temporary client lives until the end of this statement, so run() finishes while it still
  // exists. Its one job is to have a real code mailed.
  run(client(storage())->signInWithOtp("wrong-code@example.com", true));
  const std::string code = lastCode("wrong-code@example.com");
  // Guards against the rare case that the mailed code is 000000, in which the guess would be right
  // and the sign-in would succeed.
  const std::string wrong = code == "000000" ? "111111" : "000000";
  const std::vector<Case> cases = {
      {"wrong e-mail code", [&](SupabaseClient& c) { return c.verifyOtp("wrong-code@example.com", wrong); }, 403,
       "otp_expired", "Token has expired or is invalid"},
      {"unknown magic link", [](SupabaseClient& c) { return c.verifyOtpTokenHash("no-such-hash"); }, 403, "otp_expired",
       "Token has expired or is invalid"},
      {"wrong password", [](SupabaseClient& c) { return c.signInWithPassword(kReviewer, "guess"); }, 400,
       "invalid_credentials", "Invalid login credentials"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto subject = client(storage());
    Recorder events(*subject);
    const auto error = failureOf(c.call(*subject));
    const auto* refused = errorAs<AuthApiError>(error);
    ASSERT_NE(refused, nullptr) << "expected AuthApiError, got " << describeError(error);
    EXPECT_EQ(refused->status(), c.status);
    EXPECT_EQ(refused->errorCode(), c.errorCode);
    EXPECT_EQ(refused->message(), c.message);
    // Draining the loop first gives a wrongly sent event the chance to arrive before the list is
    // found empty.
    runUntilIdle();
    EXPECT_EQ(subject->currentSession(), std::nullopt);
    EXPECT_TRUE(events.states.empty());
  }
  // Checked after all cases, as they share one stored-session key: no refusal may have written
  // anything there.
  EXPECT_EQ(storedSession(), std::nullopt);
}

TEST_F(SupabaseClientTest, password_sign_in_stores_the_session_and_signs_in) {
  auto subject = client(storage());
  Recorder events(*subject);
  const AuthSession session = run(subject->signInWithPassword(kReviewer, kReviewerPassword));
  runUntilIdle();
  EXPECT_EQ(eventsOf(events.states), std::vector{AuthChangeEvent::signedIn});
  // Comparing stored text would not show that the token works, so the backend is asked directly.
  EXPECT_EQ(userStatusWith(session.accessToken), 200);
  ASSERT_TRUE(storedSession().has_value());
  EXPECT_EQ(parseJson(*storedSession())["access_token"], session.accessToken);
}

TEST_F(SupabaseClientTest, expired_stored_session_is_refreshed_before_the_start_completes) {
  auto first = client(storage());
  const AuthSession old = signIn(*first, "expired@example.com");
  // Copied now, because the client that holds it is destroyed on the next line.
  const std::string oldRefresh = *first->refreshToken();
  // The first client must be gone before time moves, or its own refresh timer would renew the
  // stored session and leave nothing expired to restore.
  first.reset();
  passTime(seconds(3600));

  auto second = client(storage());
  Recorder events(*second);
  run(second->initialize());
  runUntilIdle();
  const auto restored = second->currentSession();
  ASSERT_TRUE(restored.has_value());
  EXPECT_EQ(restored->userId, old.userId);
  EXPECT_NE(restored->accessToken, old.accessToken);
  // The renewal shows up solely as the session inside the initial event, so listeners are not
  // first handed an expired session and then a second one.
  ASSERT_EQ(eventsOf(events.states), std::vector{AuthChangeEvent::initialSession});
  EXPECT_EQ(events.states[0].session, restored);
  // Above 3000 seconds can hold only for a renewed expiry, since an hour has passed since the old
  // session was issued.
  EXPECT_GT(*second->expiresAt() - clock().wallMicrosSinceEpoch() / 1000000, 3000);
  EXPECT_NE(parseJson(*storedSession())["refresh_token"], oldRefresh) << "the used refresh token was kept";
  EXPECT_EQ(userStatusWith(restored->accessToken), 200);
}

TEST_F(SupabaseClientTest, unreachable_backend_at_start_keeps_the_expired_session) {
  auto first = client(storage());
  const AuthSession session = signIn(*first, "offline@example.com");
  first.reset();
  // Moves the client's clock alone. The backend takes no part from here on, and leaving its clock
  // and serverShift_ untouched keeps the two in step for the next test.
  clock().shiftWallClock(seconds(3600));

  // Both routes lead nowhere, so the switch to the proxy cannot rescue the refresh.
  const std::string nowhere = test::unreachableLoopbackUrl();
  SupabaseClient offline(SupabaseClientConfig{nowhere, backend().publishableKey()}, routedClient(nowhere, test::unreachableLoopbackUrl() + "/sb"),
                         storage());
  Recorder events(offline);
  run(offline.initialize());
  runUntilIdle();
  // Failing to reach the backend says nothing about whether the session is valid, so it is kept,
  // unlike after a refusal.
  EXPECT_EQ(offline.currentSession(), session);
  ASSERT_EQ(eventsOf(events.states), std::vector{AuthChangeEvent::initialSession});
  EXPECT_EQ(events.states[0].session, session);
  EXPECT_TRUE(storedSession().has_value());
}

TEST_F(SupabaseClientTest, automatic_refresh_renews_the_token_and_a_revoked_session_ends_in_sign_out) {
  auto subject = client(storage());
  Recorder events(*subject);
  const AuthSession first = signIn(*subject, "revoked@example.com");

  // Gives the time until the client's timer is due: with 3600 seconds left, the wait is 3600
  // seconds less the margin.
  const Duration untilRefresh =
      seconds(*subject->expiresAt() - clock().wallMicrosSinceEpoch() / 1000000) - SupabaseClient::kRefreshMargin;
  passTime(untilRefresh);
  // The recorder was created before the sign-in, so the first event is signedIn and the refresh
  // makes the second.
  ASSERT_TRUE(runUntil([&] { return events.states.size() == 2; }, seconds(0)));
  EXPECT_EQ(events.states[1].event, AuthChangeEvent::tokenRefreshed);
  const AuthSession renewed = *subject->currentSession();
  EXPECT_EQ(events.states[1].session, renewed);
  EXPECT_NE(renewed.accessToken, first.accessToken);
  EXPECT_EQ(parseJson(*storedSession())["access_token"], renewed.accessToken);

  // Another device signs the account out everywhere.
  SupabaseClient other(SupabaseClientConfig{backend().url(), backend().publishableKey()},
                       routedClient(backend().url(), backend().proxyUrl()), SupabaseAuthStorageOptions{});
  signIn(other, "revoked@example.com");
  // The global scope also revokes the session held by subject, which is not told and finds out at
  // its next refresh.
  run(other.signOut(SignOutScope::global));

  // Computed again from the renewed session, whose expiry is later than the one used above.
  passTime(seconds(*subject->expiresAt() - clock().wallMicrosSinceEpoch() / 1000000) - SupabaseClient::kRefreshMargin);
  ASSERT_TRUE(runUntil([&] { return events.states.size() == 3; }, seconds(0)));
  EXPECT_EQ(events.states[2].event, AuthChangeEvent::signedOut);
  EXPECT_EQ(events.states[2].session, std::nullopt);
  EXPECT_EQ(subject->currentSession(), std::nullopt);
  // The stored copy must go as well, or the next start would restore a session the backend has
  // already revoked.
  EXPECT_EQ(storedSession(), std::nullopt);
}

TEST_F(SupabaseClientTest, refresh_refused_by_the_backend_drops_the_session) {
  auto subject = client(storage());
  signIn(*subject, "refused@example.com");
  // Created after the sign-in, so the list holds just what follows from the sign-outs and the
  // refresh.
  Recorder events(*subject);
  run(subject->signOut(SignOutScope::others));
  EXPECT_TRUE(subject->currentSession().has_value()) << "signing out the other devices keeps this one";

  SupabaseClient other(SupabaseClientConfig{backend().url(), backend().publishableKey()},
                       routedClient(backend().url(), backend().proxyUrl()), SupabaseAuthStorageOptions{});
  signIn(other, "refused@example.com");
  run(other.signOut(SignOutScope::global));

  // An explicit refresh reports the refusal to its caller and also ends the session, so both the
  // error and the signedOut event are expected.
  const auto error = failureOf(subject->refreshSession());
  const auto* refused = errorAs<AuthApiError>(error);
  ASSERT_NE(refused, nullptr) << "expected AuthApiError, got " << describeError(error);
  // Any status in the 400 range will do, since being refused is what matters here and not the
  // exact code.
  EXPECT_GE(refused->status(), 400);
  EXPECT_LT(refused->status(), 500);
  runUntilIdle();
  EXPECT_EQ(eventsOf(events.states), std::vector{AuthChangeEvent::signedOut});
  EXPECT_EQ(subject->currentSession(), std::nullopt);
  EXPECT_EQ(storedSession(), std::nullopt);
}

TEST_F(SupabaseClientTest, sign_out_forgets_the_session_on_the_device_then_revokes_it) {
  auto subject = client(storage());
  const AuthSession session = signIn(*subject, "leaving@example.com");
  // Requesting another code while signed in leaves a pending verifier beside the session, so
  // sign-out has two secrets to clear.
  run(subject->signInWithOtp("leaving@example.com", true));
  ASSERT_TRUE(storedVerifier().has_value());
  Recorder events(*subject);

  run(subject->signOut());
  runUntilIdle();
  EXPECT_EQ(eventsOf(events.states), std::vector{AuthChangeEvent::signedOut});
  EXPECT_EQ(subject->currentSession(), std::nullopt);
  EXPECT_EQ(storedSession(), std::nullopt);
  EXPECT_EQ(storedVerifier(), std::nullopt);
  // Checked with the token saved earlier, because the client has already forgotten it.
  EXPECT_EQ(userStatusWith(session.accessToken), 401) << "the backend still accepts the session";
}

TEST_F(SupabaseClientTest, sign_out_without_the_backend_still_signs_out_here) {
  auto first = client(storage());
  signIn(*first, "cut-off@example.com");
  // The session now exists in storage alone; the offline client picks it up in initialize().
  first.reset();

  const std::string nowhere = test::unreachableLoopbackUrl();
  SupabaseClient offline(SupabaseClientConfig{nowhere, backend().publishableKey()}, routedClient(nowhere, test::unreachableLoopbackUrl() + "/sb"),
                         storage());
  run(offline.initialize());
  ASSERT_TRUE(offline.currentSession().has_value());
  Recorder events(offline);
  // Completing without an error shows that a failed revocation does not keep the user signed in on
  // this device.
  run(offline.signOut());
  runUntilIdle();
  EXPECT_EQ(eventsOf(events.states), std::vector{AuthChangeEvent::signedOut});
  EXPECT_EQ(offline.currentSession(), std::nullopt);
  EXPECT_EQ(storedSession(), std::nullopt);
}

TEST_F(SupabaseClientTest, session_the_keyring_cannot_keep_fails_the_sign_in) {
  auto options = storage();
  // Without a fallback, a lost keyring cannot be made up for by files, so the store has to fail.
  options.localStorage = std::make_shared<SecureSupabaseSessionStorage>(
      sessionKey_, SecureValueStore(keyring_, nullptr, preferences_));
  auto subject = client(options);
  Recorder events(*subject);
  run(subject->signInWithOtp("no-keyring@example.com", true));
  // Stopped after the code request, which still needed the keyring to save the verifier. Storing
  // the new session is therefore what goes wrong.
  keyringDaemon_.stopKeyring();

  const auto error = failureOf(subject->verifyOtp("no-keyring@example.com", lastCode("no-keyring@example.com")));
  EXPECT_NE(errorAs<SecureStorageUnavailableException>(error), nullptr)
      << "expected SecureStorageUnavailableException, got " << describeError(error);
  runUntilIdle();
  // A session that would vanish at the next start is not taken into use, so the caller gets the
  // error and no signedIn event is sent.
  EXPECT_EQ(subject->currentSession(), std::nullopt);
  EXPECT_TRUE(events.states.empty());
}

TEST_F(SupabaseClientTest, refreshed_session_the_keyring_cannot_keep_stays_in_use) {
  auto options = storage();
  options.localStorage = std::make_shared<SecureSupabaseSessionStorage>(
      sessionKey_, SecureValueStore(keyring_, nullptr, preferences_));
  auto subject = client(options);
  signIn(*subject, "keyring-gone@example.com");
  // The refresh below uses this token up, so going back to the previous session would leave one
  // that cannot be renewed.
  const std::string spent = *subject->refreshToken();
  Recorder events(*subject);
  keyringDaemon_.stopKeyring();

  // Unlike at sign-in, the failed write does not fail the call: the old tokens are already
  // replaced at the backend, and dropping the new ones would sign the user out.
  const AuthSession renewed = run(subject->refreshSession());
  runUntilIdle();
  EXPECT_NE(subject->refreshToken(), spent);
  EXPECT_EQ(subject->currentSession(), renewed);
  EXPECT_EQ(eventsOf(events.states), std::vector{AuthChangeEvent::tokenRefreshed});
  // Succeeds when the token held in memory is used; taking one from storage would present the
  // spent token.
  run(subject->refreshSession());
  EXPECT_TRUE(subject->currentSession().has_value()) << "the spent refresh token was used again";
}

TEST_F(SupabaseClientTest, reauthentication_mails_a_code_to_the_signed_in_user_and_passes_on_the_rate_limit) {
  auto subject = client(storage());
  // With no session there is no user to mail, so this is a StateError rather than an answer from
  // the backend.
  EXPECT_THROW(run(subject->reauthenticate()), StateError);
  signIn(*subject, "confirm@example.com");

  run(subject->reauthenticate());
  // Escaping turns "@" into "%40" for the query string, and GlibString owns the text that GLib
  // allocated.
  const GlibString escaped(g_uri_escape_string("confirm@example.com", nullptr, false));
  HttpRequest outbox;
  outbox.url = backend().url() + "/_test/outbox?to=" + escaped.get();
  // The sign-in mail is in the same outbox, so the newest entry is the one to look at.
  EXPECT_EQ(parseJson(plainSend(std::move(outbox)).body).back()["kind"], "reauth");

  // No time is passed between the two requests, which is what triggers the limit.
  const auto error = failureOf(subject->reauthenticate());
  const auto* refused = errorAs<AuthApiError>(error);
  ASSERT_NE(refused, nullptr) << "expected AuthApiError, got " << describeError(error);
  EXPECT_EQ(refused->status(), 429);
  EXPECT_EQ(refused->errorCode(), "over_request_rate_limit");
}

TEST_F(SupabaseClientTest, rpc_answers_and_raised_errors) {
  auto subject = client(storage());
  signIn(*subject, "rpc@example.com");
  EXPECT_TRUE(run(subject->rpc("get_server_time", Json())).is_string());

  // An empty id breaks the rule of 1 to 128 characters, so the function raises an error whose
  // parts are checked one by one.
  const auto error = failureOf(subject->rpc("revoke_current_device", Json{{"target_installation_id", ""}}));
  const auto* raised = errorAs<BackendApiError>(error);
  ASSERT_NE(raised, nullptr) << "expected BackendApiError, got " << describeError(error);
  EXPECT_EQ(raised->status(), 400);
  EXPECT_EQ(raised->code(), "22023");
  EXPECT_EQ(raised->message(), "invalid target_installation_id");
  EXPECT_EQ(raised->details(), "expected 1 to 128 characters");
  // code() carries the database's code, while errorCode() is for refusals the client reacts to and
  // stays empty here.
  EXPECT_EQ(raised->errorCode(), "") << "a bad parameter is no refusal the client acts on";
}

TEST_F(SupabaseClientTest, table_reads_send_the_users_token_and_every_value_encoded_whole) {
  auto subject = client(storage());
  const AuthSession session = signIn(*subject, "reader@example.com");
  // The rows are seeded with a plain request, so the read under test does not depend on the
  // client's own write calls.
  HttpRequest write;
  write.method = "POST";
  write.url = backend().url() + "/rest/v1/projects";
  write.headers = {{"apikey", backend().publishableKey()},
                   {"Authorization", "Bearer " + session.accessToken},
                   {"Content-Type", "application/json"}};
  // One id contains "&" and "=", which have a meaning in a query string, and another has quotes
  // and a non-ASCII letter.
  write.body = toJsonText(Json::array({Json{{"id", "reader-a&limit=1"}}, Json{{"id", "reader-b"}},
                                       Json{{"id", "reader-c \"é\""}}}));
  ASSERT_EQ(plainSend(std::move(write)).status, 201);

  // Spliced unencoded, the value would end the filter and limit the answer to one row.
  TableSelect select{"projects", {"id"}, {{"id", "neq.reader-a&limit=1"}}, {"id.desc"}, 10};
  // Both other rows come back, c before b because of the descending order, so neither the filter
  // nor the limit of 10 was cut short.
  EXPECT_EQ(run(subject->selectRows(select)),
            Json::array({Json{{"id", "reader-c \"é\""}}, Json{{"id", "reader-b"}}}));

  // Shares the stored-session key with subject, so this sign-in replaces the stored copy, while
  // each client goes on using the session it holds in memory.
  auto stranger = client(storage());
  signIn(*stranger, "stranger@example.com");
  EXPECT_EQ(run(stranger->selectRows(select)), Json::array()) << "another account's rows stay out";

  select.columns = {"no_such_column"};
  const auto error = failureOf(subject->selectRows(select));
  const auto* refused = errorAs<BackendApiError>(error);
  ASSERT_NE(refused, nullptr) << "expected BackendApiError, got " << describeError(error);
  EXPECT_EQ(refused->status(), 400);
  EXPECT_EQ(refused->code(), "42703");
}

TEST_F(SupabaseClientTest, table_updates_change_only_the_filtered_rows_and_answer_the_columns_asked_for) {
  auto subject = client(storage());
  const AuthSession session = signIn(*subject, "updater@example.com");
  auto stranger = client(storage());
  const AuthSession other = signIn(*stranger, "bystander@example.com");

  // The members are the table, the filters, the values to set and the columns to answer with;
  // nav_version is asked for without being sent.
  TableUpdate update{"profiles",
                     {{"id", "eq." + session.userId}},
                     Json{{"active_nav_item_kind", "profile"}, {"active_profile_section", "a&b=\"c\""}},
                     {"nav_version", "active_profile_section"}};
  // The version starts at 0, so the first update answers 1 and the same update sent again answers
  // 2.
  EXPECT_EQ(run(subject->updateRows(update)),
            Json::array({Json{{"nav_version", 1}, {"active_profile_section", "a&b=\"c\""}}}));
  EXPECT_EQ(run(subject->updateRows(update)), Json::array({Json{{"nav_version", 2}, {"active_profile_section", "a&b=\"c\""}}}))
      << "each accepted update raises the version";

  // Another account's id matches no row the caller may write.
  update.filters = {{"id", "eq." + other.userId}};
  // A filter that matches no writable row is not an error; the empty list is the sign that nothing
  // changed.
  EXPECT_EQ(run(subject->updateRows(update)), Json::array());
  // Reading without filters is allowed and returns just the stranger's own row, whose version 0
  // proves that the attempt above left it alone.
  TableSelect untouched{"profiles", {"nav_version"}, {}, {}, std::nullopt};
  EXPECT_EQ(run(stranger->selectRows(untouched)), Json::array({Json{{"nav_version", 0}}}));

  struct Refusal {
    const char* label;
    TableUpdate update;
    int status;
    std::string code;
  };
  // Two different refusals: a column the table lacks, and a table the user may not update at all.
  const std::vector<Refusal> refusals = {
      {"unknown column", {"profiles", {{"id", "eq." + session.userId}}, Json{{"no_such", 1}}, {}}, 400, "PGRST204"},
      {"table without updates",
       {"navigation_project_states", {{"project_id", "eq.p"}}, Json{{"selected_session_id", "s"}}, {}},
       403,
       "42501"},
  };
  for (const auto& refusal : refusals) {
    const auto error = failureOf(subject->updateRows(refusal.update));
    const auto* refused = errorAs<BackendApiError>(error);
    ASSERT_NE(refused, nullptr) << refusal.label << ": expected BackendApiError, got " << describeError(error);
    EXPECT_EQ(refused->status(), refusal.status) << refusal.label;
    EXPECT_EQ(refused->code(), refusal.code) << refusal.label;
  }
  // Expects ArgumentError and not BackendApiError, so the client itself turns down an empty filter
  // list.
  const auto unfiltered = failureOf(subject->updateRows(TableUpdate{"profiles", {}, Json{{"active_profile_section", "x"}}, {}}));
  EXPECT_NE(errorAs<ArgumentError>(unfiltered), nullptr) << "an update without a filter would reach every row";
}

TEST_F(SupabaseClientTest, table_upserts_insert_then_merge_only_the_columns_sent) {
  auto subject = client(storage());
  const AuthSession session = signIn(*subject, "upserter@example.com");
  const Json first{{"user_id", session.userId},
                   {"project_id", "p-1"},
                   {"selected_session_id", "s-1"},
                   {"file_browser_state", Json{{"open", true}}}};
  // The conflict target names user_id and project_id, so a second row with the same pair is merged
  // into the first. The answer carries just the version.
  TableUpsert upsert{"navigation_project_states", first, {"user_id", "project_id"}, {"version"}};
  EXPECT_EQ(run(subject->upsertRows(upsert)), Json::array({Json{{"version", 1}}}));

  // file_browser_state is left out on purpose, to tell a merge from a replacement that would reset
  // it to null.
  upsert.rows = Json{{"user_id", session.userId}, {"project_id", "p-1"}, {"selected_session_id", "s-2"}};
  upsert.returning = {"version", "selected_session_id", "file_browser_state"};
  EXPECT_EQ(run(subject->upsertRows(upsert)),
            Json::array({Json{{"version", 2}, {"selected_session_id", "s-2"}, {"file_browser_state", Json{{"open", true}}}}}))
      << "a column left out keeps its value";

  upsert.rows["selected_session_id"] = "s-3";
  upsert.ignoreDuplicates = true;
  // Callers must not take the empty list for a failure: with ignoreDuplicates it means that the
  // row was already there.
  EXPECT_EQ(run(subject->upsertRows(upsert)), Json::array()) << "an existing row is neither changed nor sent back";
  upsert.rows = Json{{"user_id", session.userId}, {"project_id", "p-2"}, {"selected_session_id", "s-4"}};
  // The same setting still inserts p-2, as no row has that pair yet. Its version starts at 1 and
  // the column not sent is null.
  EXPECT_EQ(run(subject->upsertRows(upsert)),
            Json::array({Json{{"version", 1}, {"selected_session_id", "s-4"}, {"file_browser_state", nullptr}}}))
      << "a new row is still written";
  upsert.ignoreDuplicates = false;
  upsert.rows = Json{{"user_id", session.userId}, {"project_id", "p-1"}};
  // Sending just the key columns reads the row back. "s-2" shows that "s-3" from the ignored
  // upsert was not written.
  EXPECT_EQ(run(subject->upsertRows(upsert))[0]["selected_session_id"], "s-2");

  // project_id without user_id is not a unique key of the table, so the backend refuses it as a
  // conflict target.
  upsert.onConflict = {"project_id"};
  const auto error = failureOf(subject->upsertRows(upsert));
  const auto* refused = errorAs<BackendApiError>(error);
  ASSERT_NE(refused, nullptr) << "expected BackendApiError, got " << describeError(error);
  EXPECT_EQ(refused->code(), "42P10") << "the conflict target reaches the backend as given";
}

TEST_F(SupabaseClientTest, functions_run_as_the_signed_in_user_and_hand_back_any_status) {
  auto subject = client(storage());
  signIn(*subject, "mailer@example.com");

  const FunctionResponse sent = run(subject->invokeFunction("vessa_link-mail", Json{{"action", "install_link"}}));
  // Integer division accepts any success status, so 200 and 204 both give 2.
  EXPECT_EQ(sent.status / 100, 2) << sent.body.dump();
  const GlibString escaped(g_uri_escape_string("mailer@example.com", nullptr, false));
  HttpRequest outbox;
  outbox.url = backend().url() + "/_test/outbox?to=" + escaped.get();
  EXPECT_EQ(parseJson(plainSend(std::move(outbox)).body).back()["kind"], "install_link");

  // An error status is handed back as a normal result, so callers must check it themselves; a
  // failed rpc throws instead.
  const FunctionResponse refused = run(subject->invokeFunction("vessa_link-mail", Json{{"action", "nope"}}));
  EXPECT_EQ(refused.status, 400);
  EXPECT_TRUE(refused.body.is_object()) << refused.body.dump();
}

// The account's functions answer through the client in the forms their
// callers rely on: lists, the seal mode text, {ok, error} refusals and the
// raised texts callers match.
TEST_F(SupabaseClientTest, account_functions_answer_in_the_forms_their_callers_read) {
  auto subject = client(storage());
  signIn(*subject, "account-functions@example.com");

  struct Answered {
    const char* function;
    Json params;
    // A predicate instead of a fixed value, because lists and the mode text are checked by type
    // and only the refusal by its exact content.
    std::function<bool(const Json&)> expected;
  };
  const std::vector<Answered> answered = {
      {"list_account_devices", Json::object(), [](const Json& v) { return v.is_array(); }},
      {"list_account_devices_downlink", Json{{"p_since", nullptr}}, [](const Json& v) { return v.is_array(); }},
      {"get_device_seal_mode", Json::object(), [](const Json& v) { return v.is_string(); }},
      {"logout_device", Json{{"target_installation_id", "elsewhere"}, {"code", "000000"}},
       [](const Json& v) { return v == Json{{"ok", false}, {"error", "device_not_found"}}; }},
  };
  for (const auto& call : answered) {
    SCOPED_TRACE(call.function);
    const Json answer = run(subject->rpc(call.function, call.params));
    EXPECT_TRUE(call.expected(answer)) << answer.dump();
  }

  // The same failure is followed through three forms: the raised text, the errorCode derived for
  // it, and the BackendRefusal value that callers branch on.
  const auto error = failureOf(subject->rpc("verify_reveal_code", Json{{"code", "000000"}}));
  const auto* raised = errorAs<BackendApiError>(error);
  ASSERT_NE(raised, nullptr) << "expected BackendApiError, got " << describeError(error);
  EXPECT_EQ(raised->message(), "invalid or expired code");
  EXPECT_EQ(raised->errorCode(), "invalid_or_expired_code");
  EXPECT_EQ(backendRefusalOf(error), BackendRefusal::invalidOrExpiredCode);
}

TEST_F(SupabaseClientTest, refresh_stored_while_signing_out_does_not_bring_the_session_back) {
  // The keyring alone, whose calls run in parallel: the sign-out's removal
  // can end before the refresh's write.
  auto keyring = std::make_shared<HeldWriteKeyring>(keyring_);
  // The null fallback keeps each stored secret in the keyring alone, so the held write is the one
  // place where the new session can appear.
  SecureValueStore store(keyring, nullptr, preferences_);
  SupabaseAuthStorageOptions options;
  options.localStorage = std::make_shared<SecureSupabaseSessionStorage>(sessionKey_, store);
  options.pkceAsyncStorage = std::make_shared<SecureSupabasePkceStorage>(store);
  auto subject = client(options);
  // Done before arming, otherwise the sign-in's own write would be held and this call would not
  // finish.
  signIn(*subject, "refresh-race@example.com");
  Recorder recorder(*subject);

  keyring->arm();
  // Started without being waited for, so that the sign-out can run while the refresh is still in
  // progress.
  auto refreshing = subject->refreshSession().start();
  // Once the write is waiting, the backend has already issued the new tokens, which makes this the
  // latest point at which a sign-out can overtake the refresh.
  ASSERT_TRUE(runUntil([&] { return keyring->writing(); }));
  // Removals are not held, so the sign-out finishes first and the refresh's write lands after it.
  run(subject->signOut(SignOutScope::local));
  keyring->release();
  // Waits for the refresh and for outstanding worker calls, because cleaning up the late write may
  // need another keyring call.
  runUntil([&] { return refreshing.isCompleted() && loop().externalWork() == 0; });

  EXPECT_EQ(subject->currentSession(), std::nullopt);
  EXPECT_EQ(run(options.localStorage->accessToken()), std::nullopt) << "the refreshed session must not be kept";
  // No tokenRefreshed event may follow, since listeners would take it as being signed in again.
  EXPECT_EQ(eventsOf(recorder.states), std::vector<AuthChangeEvent>{AuthChangeEvent::signedOut});
}

}  // namespace
}  // namespace vessa
