/*
 * Turns the backend's start-up state and auth events into streams, and derives from them whether
 * the sign-in view is due. One helper waits for the ready client and then subscribes to it; the
 * other follows a notifier that already has a value. The stream providers watch the backend client
 * provider, and the signed-out provider combines the latest values of four of them.
 */
#include "state/auth/auth_providers.h"

#include <memory>

#include "config/backend_client/backend_client.h"
#include "core/async/async.h"
#include "core/base/errors.h"

namespace vessa {
namespace {

// Copies three fields only, so two sessions of one account that differ elsewhere give equal users.
std::optional<AuthUser> userOf(const std::optional<AuthSession>& session) {
  if (!session) return std::nullopt;
  return AuthUser{session->userId, session->email, session->appMetadata};
}

// A stream fed from the ready client: `start` runs once the client is ready
// (unless the stream was cancelled first) and returns the subscription that
// feeds it, cancelled with the stream.
template <class T, class Start>
Stream<T> fromReadyClient(const SupabaseRuntime& backend, Start start) {
  StreamController<T> values;
  // The subscription and the flag are shared by the cancel handler and the task below, because a
  // cancel can come before the subscription exists.
  auto feed = std::make_shared<StreamSubscription>();
  auto cancelled = std::make_shared<bool>(false);
  values.setOnCancel([feed, cancelled] {
    *cancelled = true;
    feed->cancel();
  });
  // The lambda captures nothing and takes all it needs as parameters: a coroutine keeps its
  // parameters in its own frame, while captures would die with the lambda object when
  // fromReadyClient returns.
  auto run = [](Future<std::shared_ptr<BackendClient>> ready, StreamController<T> values,
                std::shared_ptr<StreamSubscription> feed, std::shared_ptr<bool> cancelled, Start start) -> Task<void> {
    try {
      auto client = co_await ready;
      if (*cancelled) co_return;
      *feed = co_await start(client, values);
      // A cancel during `start` found only the empty subscription, so the real one has to be
      // cancelled here.
      if (*cancelled) feed->cancel();
    } catch (...) {
      // A failure of the client or of `start` reaches the listener as a stream error, unless the
      // stream was already cancelled.
      if (!*cancelled) values.addError(std::current_exception());
    }
  };
  spawn(run(backend.ready(), values, feed, cancelled, std::move(start)), "auth state");
  return values.stream();
}

// Holds the notifier (and with it the start-up state it lives in) while the
// stream is listened to.
template <class T>
Stream<T> followNotifier(std::shared_ptr<ValueNotifier<T>> notifier) {
  StreamController<T> values;
  // The present value goes in before the listener is registered, so the stream begins with it and
  // not with the next change.
  values.add(notifier->value());
  // The listener belongs to the notifier, so a strong pointer in it would make the notifier keep
  // itself alive. The strong one sits in the cancel handler instead.
  std::weak_ptr<ValueNotifier<T>> weak = notifier;
  auto listener = std::make_shared<ListenerRegistration>(notifier->addListener([values, weak] {
    if (auto source = weak.lock()) values.add(source->value());
  }));
  values.setOnCancel([values, listener, notifier]() mutable {
    listener->remove();
    values.close();
  });
  return values.stream();
}

}  // namespace

Stream<std::optional<AuthUser>> watchAuthUser(std::shared_ptr<SupabaseRuntime> backend) {
  using Users = StreamController<std::optional<AuthUser>>;
  // This lambda is a coroutine with a capture. The task that awaits it holds it as a parameter, so
  // `restored` stays valid throughout the wait.
  return fromReadyClient<std::optional<AuthUser>>(
      *backend, [restored = backend->authRestored()](std::shared_ptr<BackendClient> client,
                                                     Users users) -> Task<StreamSubscription> {
        try {
          // Only the timeout is swallowed. Another exception leaves this lambda and becomes an
          // error of the stream, with no subscription made.
          co_await withTimeout(restored, kAuthRestoreWait, "auth restoration");
        } catch (const TimeoutError&) {
          // The session the client holds now is the best answer there is.
        }
        users.add(userOf(client->currentSession()));
        // Held weakly, so that the listener does not keep the client alive.
        std::weak_ptr<BackendClient> weak = client;
        co_return client->authStateChanges().listen(
            [users, weak](const AuthState& state) mutable {
              // An event without a session does not by itself mean there is no user: the client's
              // current session is asked first, and none is reported when that is missing too or
              // the client is gone.
              if (state.session) {
                users.add(userOf(state.session));
              } else if (auto client = weak.lock()) {
                users.add(userOf(client->currentSession()));
              } else {
                users.add(std::nullopt);
              }
            },
            [users](std::exception_ptr error) mutable { users.addError(std::move(error)); });
      });
}

Stream<bool> watchAuthSignOutObserved(std::shared_ptr<SupabaseRuntime> backend) {
  using Flags = StreamController<bool>;
  return fromReadyClient<bool>(*backend, [](std::shared_ptr<BackendClient> client,
                                            Flags flags) -> Task<StreamSubscription> {
    flags.add(false);
    auto observed = std::make_shared<bool>(false);
    co_return client->authStateChanges().listen([flags, observed](const AuthState& state) mutable {
      // The flag holds between events: a sign-out gives true, a later event without a session
      // repeats true, and one with a session gives false. The event is tested first, so a sign-out
      // counts even if it carries a session.
      if (state.event == AuthChangeEvent::signedOut) {
        *observed = true;
      } else if (state.session) {
        *observed = false;
      }
      flags.add(*observed);
    });
  });
}

// This stream and the next two do not wait for the client: their notifiers come from the backend
// object itself, so they report while the client is still starting.
Stream<bool> watchAuthRestoreSucceeded(std::shared_ptr<SupabaseRuntime> backend) {
  return followNotifier(backend->restoreSucceeded());
}

Stream<bool> watchAuthRestoreFailed(std::shared_ptr<SupabaseRuntime> backend) {
  return followNotifier(backend->restoreFailed());
}

Stream<std::optional<std::string>> watchAuthRestoreProblem(std::shared_ptr<SupabaseRuntime> backend) {
  return followNotifier(backend->restoreProblem());
}

// Two levels can be empty: the outer pointer while no value is known, the inner optional while
// nobody is signed in. Both give none.
std::optional<std::string> signedInUserIdOf(const AsyncValue<std::optional<AuthUser>>& user) {
  const auto* known = user.valueOrNull();
  if (known == nullptr || !*known) return std::nullopt;
  return (*known)->id;
}

bool authSignedOut(const AsyncValue<std::optional<AuthUser>>& user, const AsyncValue<bool>& signOutObserved,
                   const AsyncValue<bool>& restoreSucceeded, const AsyncValue<bool>& restoreFailed) {
  const auto* current = user.valueOrNull();
  // An unknown user and a signed-in one both answer false, whatever the flags say.
  if (current == nullptr || current->has_value()) return false;
  // A known "no user" is not enough, because watchAuthUser may report it after its three-second
  // wait while restoration still runs. One of the three flags must confirm it, and a flag without
  // a value counts as false.
  if (const auto* observed = signOutObserved.valueOrNull(); observed && *observed) return true;
  if (const auto* succeeded = restoreSucceeded.valueOrNull(); succeeded && *succeeded) return true;
  const auto* failed = restoreFailed.valueOrNull();
  return failed != nullptr && *failed;
}

const StreamProvider<std::optional<AuthUser>> authUserProvider(
    "authUser", [](Ref ref) { return watchAuthUser(ref.watch(backendClientProvider)); });
const StreamProvider<bool> authSignOutObservedProvider(
    "authSignOutObserved", [](Ref ref) { return watchAuthSignOutObserved(ref.watch(backendClientProvider)); });
const StreamProvider<bool> authRestoreSucceededProvider(
    "authRestoreSucceeded", [](Ref ref) { return watchAuthRestoreSucceeded(ref.watch(backendClientProvider)); });
const StreamProvider<bool> authRestoreFailedProvider(
    "authRestoreFailed", [](Ref ref) { return watchAuthRestoreFailed(ref.watch(backendClientProvider)); });
const StreamProvider<std::optional<std::string>> authRestoreProblemProvider(
    "authRestoreProblem", [](Ref ref) { return watchAuthRestoreProblem(ref.watch(backendClientProvider)); });
const Provider<const bool> authSignedOutProvider("authSignedOut", [](Ref ref) {
  // All four watches are evaluated as arguments, so a change in any of them recomputes the result,
  // even one the last decision did not reach.
  return std::make_shared<const bool>(
      authSignedOut(ref.watch(authUserProvider), ref.watch(authSignOutObservedProvider),
                    ref.watch(authRestoreSucceededProvider), ref.watch(authRestoreFailedProvider)));
});

}  // namespace vessa
