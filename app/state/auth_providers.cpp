/*
 * Feeds one stream from two sources: the session the client holds when it becomes ready, and the
 * auth changes after that.
 */
#include "state/auth_providers.h"

#include <memory>

#include "config/backend_client.h"

namespace vessa {
namespace {

std::optional<AuthUser> userOf(const std::optional<AuthSession>& session) {
  if (!session) return std::nullopt;
  return AuthUser{session->userId};
}

}  // namespace

Stream<std::optional<AuthUser>> watchAuthUser() {
  StreamController<std::optional<AuthUser>> users;
  auto changes = std::make_shared<StreamSubscription>();
  // A cancel before the client is ready finds no subscription to end; this flag stops the late
  // callback from making one.
  auto cancelled = std::make_shared<bool>(false);
  users.setOnCancel([changes, cancelled] {
    *cancelled = true;
    changes->cancel();
  });
  supabaseReady().onCompleteWith([users, changes, cancelled](const Future<std::shared_ptr<BackendClient>>& ready) {
    if (*cancelled) return;
    if (auto error = ready.error()) {
      users.addError(error);
      return;
    }
    const auto& client = ready.value();
    *changes = client->authStateChanges().listen(
        [users](const AuthState& state) { users.add(userOf(state.session)); },
        [users](std::exception_ptr error) { users.addError(std::move(error)); });
    // Read after listening has begun, so that no change falls between the two.
    users.add(userOf(client->currentSession()));
  });
  return users.stream();
}

}  // namespace vessa
