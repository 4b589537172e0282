/*
 * Checks what the auth providers report while a backend client starts, restores its session and
 * later sends auth changes. A scripted backend holds the session and emits the changes, and a
 * completer decides when restoration ends. Two answers are kept apart throughout: whether there is
 * a user, and whether the application counts as signed out, which is true only once that is
 * certain.
 */
#include "state/auth/auth_providers.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/backend_client/backend_client.h"
#include "config/backend_client/supabase_runtime.h"
#include "state/backend_client/backend_client_provider.h"
#include "support/loop_test.h"

namespace vessa {
namespace {

// A backend whose session the test sets and whose auth changes it emits.
class ScriptedBackend final : public BackendClient {
 public:
  explicit ScriptedBackend(std::optional<AuthSession> session) : session_(std::move(session)) {}

  std::optional<AuthSession> currentSession() const override { return session_; }
  Stream<AuthState> authStateChanges() override { return changes_.stream(); }
  // The co_return after the throw is never reached, but it makes this a coroutine, so the error is
  // carried by the task and not thrown at the call.
  Task<Json> rpc(std::string function, Json) override {
    throw StateError("no backend functions in this test: " + function);
    co_return Json();
  }

  void change(AuthChangeEvent event, std::optional<AuthSession> session) {
    // The session is stored before the event goes out, so a listener that asks currentSession()
    // sees the new one. It is copied here and moved only in the next statement.
    session_ = session;
    changes_.add(AuthState{event, std::move(session)});
  }
  // Sends an error and leaves the session as it is, as a dropped connection would.
  void fail(std::string message) { changes_.addError(std::make_exception_ptr(StateError(std::move(message)))); }

 private:
  std::optional<AuthSession> session_;
  // A broadcast stream, so more than one provider can listen to the changes.
  StreamController<AuthState> changes_ = StreamController<AuthState>::broadcast();
};

class AuthProvidersTest : public test::LoopTest {
 protected:
  void TearDown() override {
    // The subscription belongs to the container, so it is closed before the container is
    // destroyed.
    keepSignedOut_.close();
    container_.reset();
  }

  // As the application root does: the sign-out state watched from the start.
  void start(std::shared_ptr<SupabaseRuntime> backend) {
    container_.emplace(std::vector<ProviderOverride>{backendClientProvider.overrideWithValue(std::move(backend))});
    // The callback does nothing; the subscription is there to keep the provider alive and
    // following between reads.
    keepSignedOut_ = container_->listen(authSignedOutProvider, [](const auto&, const auto&) {});
  }
  AsyncValue<std::optional<AuthUser>> user() { return container_->read(authUserProvider); }
  std::optional<std::string> userId() {
    // There are two kinds of empty: no value yet, and a value that says there is no user. Both
    // give nullopt here, so tests that need the difference look at user() itself.
    const auto* value = user().valueOrNull();
    if (value == nullptr || !*value) return std::nullopt;
    return (*value)->id;
  }
  bool signedOut() { return *container_->read(authSignedOutProvider); }

  std::optional<ProviderContainer> container_;
  ProviderSubscription keepSignedOut_;
};

TEST_F(AuthProvidersTest, nothing_is_decided_before_the_client_is_ready) {
  // Without a client or a way to make one, this runtime stays unready.
  start(std::make_shared<SupabaseRuntime>(nullptr, nullptr));
  runUntilIdle();
  EXPECT_TRUE(user().isLoading());
  EXPECT_FALSE(signedOut()) << "not signed out while the session is still unknown";
}

// A start-up whose session restoration the test finishes.
class RestoringStartTest : public AuthProvidersTest {
 protected:
  void startRestoring(std::optional<AuthSession> session) {
    // Set before the runtime starts, because the callback below hands this backend over.
    backend_ = std::make_shared<ScriptedBackend>(std::move(session));
    // Returns the client at once together with a future for its restoration, so the client is
    // usable while the session is still being restored.
    auto runtime = std::make_shared<SupabaseRuntime>(nullptr, [this] {
      return SupabaseInitialization{backend_, restoration_.future()};
    });
    runtime->start();
    start(std::move(runtime));
  }

  // Derived members are destroyed before those of the base, but TearDown has already reset the
  // container by then.
  std::shared_ptr<ScriptedBackend> backend_;
  Completer<void> restoration_;
};

TEST_F(RestoringStartTest, user_waits_at_most_3_s_for_restoration_and_sign_in_view_waits_for_its_outcome) {
  startRestoring(std::nullopt);
  runUntilIdle();
  EXPECT_TRUE(user().isLoading()) << "the stored session may still arrive";

  // After 3 s the user changes from loading to a known "no user", while the signed-out state stays
  // undecided.
  advance(seconds(3));
  ASSERT_TRUE(user().hasValue());
  EXPECT_EQ(userId(), std::nullopt);
  EXPECT_FALSE(signedOut()) << "no user yet, but restoration has not ended";

  // 13 s have now passed in total, which is beyond the 12 s bound.
  advance(seconds(10));
  EXPECT_FALSE(signedOut()) << "the 12 s bound decides nothing";

  restoration_.complete();
  runUntilIdle();
  EXPECT_TRUE(signedOut()) << "a restoration that ended without a session";
}

TEST_F(RestoringStartTest, restored_session_never_shows_the_sign_in_view) {
  // The session is there from the start, so the signed-out state must be false both before and
  // after restoration ends.
  startRestoring(AuthSession{"user-1", "token-a"});
  runUntilIdle();
  EXPECT_FALSE(signedOut());
  restoration_.complete();
  runUntilIdle();
  EXPECT_EQ(userId(), "user-1");
  EXPECT_FALSE(signedOut());
}

TEST_F(RestoringStartTest, failed_restoration_shows_the_sign_in_view) {
  startRestoring(std::nullopt);
  // A failure also ends the restoration, so with no session it leads to signed out, just as a
  // normal end does.
  restoration_.completeError(std::make_exception_ptr(StateError("keyring locked")));
  runUntilIdle();
  EXPECT_TRUE(*container_->read(authRestoreFailedProvider).valueOrNull());
  EXPECT_TRUE(signedOut());
}

TEST_F(RestoringStartTest, sign_out_event_shows_the_sign_in_view_before_restoration_ends) {
  startRestoring(AuthSession{"user-1", "token-a"});
  advance(seconds(3));
  EXPECT_EQ(userId(), "user-1");

  // An explicit sign-out decides the matter although restoration_ is never completed in this test.
  backend_->change(AuthChangeEvent::signedOut, std::nullopt);
  runUntilIdle();
  EXPECT_TRUE(*container_->read(authSignOutObservedProvider).valueOrNull());
  EXPECT_TRUE(signedOut());

  backend_->change(AuthChangeEvent::signedIn, AuthSession{"user-2", "token-b"});
  runUntilIdle();
  // The observed sign-out is withdrawn by the next sign-in, or the new user would still be shown
  // as signed out.
  EXPECT_FALSE(*container_->read(authSignOutObservedProvider).valueOrNull());
  EXPECT_EQ(userId(), "user-2");
  EXPECT_FALSE(signedOut());
}

TEST_F(AuthProvidersTest, gives_the_sessions_user_then_follows_the_auth_changes) {
  auto backend = std::make_shared<ScriptedBackend>(AuthSession{"user-1", "token-a"});
  start(SupabaseRuntime::startedWith(backend));
  runUntilIdle();
  EXPECT_EQ(userId(), "user-1");
  EXPECT_FALSE(signedOut());

  // Holds the shared value itself, so the comparison below is on identity: an equal but newly made
  // user would fail and would mean needless updates for listeners.
  auto signedIn = user().sharedValue();
  backend->change(AuthChangeEvent::tokenRefreshed, AuthSession{"user-1", "token-b"});
  runUntilIdle();
  EXPECT_EQ(user().sharedValue(), signedIn) << "a new token for the same user is no new user";

  backend->fail("realtime connection dropped");
  runUntilIdle();
  // The error and the last known user exist side by side, so code that checks only for an error
  // must not conclude that the user is gone.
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
  // startedWith gives a runtime that is past restoration, so a missing session means signed out
  // without any wait.
  auto backend = std::make_shared<ScriptedBackend>(std::nullopt);
  start(SupabaseRuntime::startedWith(backend));
  runUntilIdle();
  EXPECT_TRUE(signedOut());

  backend->change(AuthChangeEvent::signedIn, AuthSession{"user-1", "token-a"});
  runUntilIdle();
  EXPECT_EQ(userId(), "user-1");
  EXPECT_FALSE(signedOut());
}

}  // namespace
}  // namespace vessa
