#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/providers/providers.h"
#include "core/async/stream.h"
#include "core/text/json.h"
#include "state/backend_client/backend_client_provider.h"

namespace vessa {

struct AuthUser {
  // The account user id, which is also the navigation profile id.
  std::string id;
  // The account's address, shown on the account's menu.
  std::optional<std::string> email;
  // The account's attributes the backend sets (an object).
  Json appMetadata = Json::object();

  bool operator==(const AuthUser&) const = default;
};

// The signed-in user, or none: once the client is ready and its stored
// session restored (waited for at most kAuthRestoreWait), the current user,
// then the user of every auth change.
Stream<std::optional<AuthUser>> watchAuthUser(std::shared_ptr<SupabaseRuntime> backend);
inline constexpr Duration kAuthRestoreWait = seconds(3);

// False once the client is ready; true after a sign-out event, false again
// after any event that carries a session.
Stream<bool> watchAuthSignOutObserved(std::shared_ptr<SupabaseRuntime> backend);
// The restoration booleans of the backend start-up: the value now, then
// every change.
Stream<bool> watchAuthRestoreSucceeded(std::shared_ptr<SupabaseRuntime> backend);
Stream<bool> watchAuthRestoreFailed(std::shared_ptr<SupabaseRuntime> backend);
// Why the stored sign-in could not be read, while it could not: the value
// now, then every change.
Stream<std::optional<std::string>> watchAuthRestoreProblem(std::shared_ptr<SupabaseRuntime> backend);

extern const StreamProvider<std::optional<AuthUser>> authUserProvider;
extern const StreamProvider<bool> authSignOutObservedProvider;
extern const StreamProvider<bool> authRestoreSucceededProvider;
extern const StreamProvider<bool> authRestoreFailedProvider;
extern const StreamProvider<std::optional<std::string>> authRestoreProblemProvider;

// Whether the sign-in view must show: only when there is certainly no user
// (after a sign-out, after a restoration that completed without a session,
// or after a failed one). While restoration runs it is false.
bool authSignedOut(const AsyncValue<std::optional<AuthUser>>& user, const AsyncValue<bool>& signOutObserved,
                   const AsyncValue<bool>& restoreSucceeded, const AsyncValue<bool>& restoreFailed);

extern const Provider<const bool> authSignedOutProvider;

// The signed-in user's id; none while signed out or still restoring.
std::optional<std::string> signedInUserIdOf(const AsyncValue<std::optional<AuthUser>>& user);

}  // namespace vessa
