/*
 * Checks how authUserProvider and authSignedOutProvider follow the backend client, from no client
 * at all through sign-in, token refresh, stream error and sign-out. ScriptedBackend supplies the
 * first session and then emits changes on its stream; each test lets the loop go idle before it
 * reads the providers. The client is global to the process, so a test sets it before start() and
 * TearDown clears it.
 */
#include "state/auth_providers.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "config/backend_client.h"
#include "support/loop_test.h"

namespace vessa {
namespace {

// A backend whose session the test sets and whose auth changes it emits.
class ScriptedBackend final : public BackendClient {
 public:
  explicit ScriptedBackend(std::optional<AuthSession> session) : session_(std::move(session)) {}

  std::optional<AuthSession> currentSession() const override { return session_; }
  Stream<AuthState> authStateChanges() override { return changes_.stream(); }
  // The co_return is never reached, but it makes this a coroutine, so the error belongs to the
  // task and is not thrown at the call.
  Task<Json> rpc(std::string function, Json) override {
    throw StateError("no backend functions in this test: " + function);
    co_return Json();
  }

  // The session is stored before the event goes out, so a listener that asks for currentSession()
  // finds the new one. It is copied first because the event then takes it by move.
  void change(AuthChangeEvent event, std::optional<AuthSession> session) {
    session_ = session;
    changes_.add(AuthState{event, std::move(session)});
  }
  // The stored session stays as it was; only the stream reports an error.
  void fail(std::string message) { changes_.addError(std::make_exception_ptr(StateError(std::move(message)))); }

 private:
  std::optional<AuthSession> session_;
  StreamController<AuthState> changes_ = StreamController<AuthState>::broadcast();
};

class AuthProvidersTest : public test::LoopTest {
 protected:
  // The subscription closes before its container goes, and the client is cleared last so that it
  // does not reach the next test.
  void TearDown() override {
    keepSignedOut_.close();
    container_.reset();
    setBackendClientForTest(nullptr);
  }

  // As the application root does: the sign-out state watched from the start.
  void start() {
    container_.emplace();
    keepSignedOut_ = container_->listen(authSignedOutProvider, [](const auto&, const auto&) {});
  }
  AsyncValue<std::optional<AuthUser>> user() { return container_->read(authUserProvider); }
  // Gives nullopt both while no value is known and when the value is "no user", so tests check
  // isLoading(), hasValue() or signedOut() beside it. After a stream error it still gives the last
  // user.
  std::optional<std::string> userId() {
    const auto* value = user().valueOrNull();
    if (value == nullptr || !*value) return std::nullopt;
    return (*value)->id;
  }
  bool signedOut() { return *container_->read(authSignedOutProvider); }

  std::optional<ProviderContainer> container_;
  ProviderSubscription keepSignedOut_;
};

TEST_F(AuthProvidersTest, waits_for_the_client_and_the_unconfigured_client_means_signed_out) {
  setBackendClientForTest(nullptr);
  start();
  runUntilIdle();
  EXPECT_TRUE(user().isLoading());
  EXPECT_FALSE(signedOut()) << "not signed out while the session is still unknown";

  startSupabase();
  runUntilIdle();
  // A value that holds no user: this, unlike loading, counts as signed out.
  ASSERT_TRUE(user().hasValue());
  EXPECT_EQ(userId(), std::nullopt);
  EXPECT_TRUE(signedOut());
}

TEST_F(AuthProvidersTest, gives_the_sessions_user_then_follows_the_auth_changes) {
  auto backend = std::make_shared<ScriptedBackend>(AuthSession{"user-1", "token-a"});
  setBackendClientForTest(backend);
  start();
  runUntilIdle();
  EXPECT_EQ(userId(), "user-1");
  EXPECT_FALSE(signedOut());

  // Taken before the refresh to compare with the value after it; token-a becomes token-b while
  // user-1 stays.
  auto signedIn = user().sharedValue();
  backend->change(AuthChangeEvent::tokenRefreshed, AuthSession{"user-1", "token-b"});
  runUntilIdle();
  EXPECT_EQ(user().sharedValue(), signedIn) << "a new token for the same user is no new user";

  backend->fail("realtime connection dropped");
  runUntilIdle();
  EXPECT_TRUE(user().hasError());
  EXPECT_EQ(userId(), "user-1");
  EXPECT_FALSE(signedOut()) << "an error of the changes is no sign-out";

  backend->change(AuthChangeEvent::signedOut, std::nullopt);
  runUntilIdle();
  EXPECT_EQ(userId(), std::nullopt);
  EXPECT_TRUE(signedOut());

  backend->change(AuthChangeEvent::signedIn, AuthSession{"user-2", "token-c"});
  runUntilIdle();
  EXPECT_EQ(userId(), "user-2");
  EXPECT_FALSE(signedOut());
}

TEST_F(AuthProvidersTest, a_client_started_without_a_session_is_signed_out_until_sign_in) {
  auto backend = std::make_shared<ScriptedBackend>(std::nullopt);
  setBackendClientForTest(backend);
  start();
  runUntilIdle();
  // No auth change has been emitted yet; the missing session alone decides this.
  EXPECT_TRUE(signedOut());

  backend->change(AuthChangeEvent::signedIn, AuthSession{"user-1", "token-a"});
  runUntilIdle();
  EXPECT_EQ(userId(), "user-1");
  EXPECT_FALSE(signedOut());
}

}  // namespace
}  // namespace vessa
