/*
 * Decides which profile projects belong to, separately for general scope and for reading. The read
 * scope follows the general one, but can be known earlier, by matching the boot snapshot with the
 * client's session. Suspension empties both.
 */
#include "state/auth/project_scope.h"

#include <utility>

#include "state/app_core/boot_snapshots.h"
#include "state/auth/account_scope_suspended.h"
#include "state/auth/auth_providers.h"
#include "state/backend_client/backend_client_provider.h"

namespace vessa {

std::shared_ptr<const std::optional<std::string>> buildProjectScopeProfileId(Ref ref) {
  const bool suspended = *ref.watch(accountScopeSuspendedProvider);
  const auto& user = ref.watch(authUserProvider);
  std::optional<std::string> profile;
  // No scope is given while suspended or before the user stream has a value. Once it is known that
  // nobody is signed in, the scope is "local" rather than none.
  if (!suspended && user.hasValue()) profile = *user.valueOrNull() ? (*user.valueOrNull())->id : "local";
  return std::make_shared<const std::optional<std::string>>(std::move(profile));
}

std::optional<std::string> resolveProjectReadScope(const std::optional<std::string>& bootProfileId,
                                                   const std::optional<std::string>& sessionUserId,
                                                   const std::optional<std::string>& writeScope) {
  if (writeScope) return writeScope;
  // The boot profile counts only when the session confirms it: boot "a" with session "a" gives
  // "a", while session "b" or no session gives none.
  if (bootProfileId && bootProfileId == sessionUserId) return bootProfileId;
  return std::nullopt;
}

std::shared_ptr<const std::optional<std::string>> buildProjectReadScopeProfileId(Ref ref) {
  const auto writeScope = ref.watch(projectScopeProfileIdProvider);
  // From sign-out until the user changes the session may still be there;
  // the leaving user's list must not come back through it.
  if (*ref.watch(accountScopeSuspendedProvider)) return std::make_shared<const std::optional<std::string>>();
  const auto boot = ref.watch(navBootSnapshotProvider);
  std::optional<std::string> sessionUserId;
  // Read, not watched: a client that becomes ready later does not rebuild this value by itself.
  // The watched scope above does so when it changes.
  if (const auto client = ref.read(backendClientProvider)->clientOrNull()) {
    if (const auto session = client->currentSession()) sessionUserId = session->userId;
  }
  return std::make_shared<const std::optional<std::string>>(
      resolveProjectReadScope(boot->profileId, sessionUserId, *writeScope));
}

const Provider<const std::optional<std::string>> projectScopeProfileIdProvider("projectScopeProfileId",
                                                                                      buildProjectScopeProfileId);
const Provider<const std::optional<std::string>> projectReadScopeProfileIdProvider(
    "projectReadScopeProfileId", buildProjectReadScopeProfileId);

}  // namespace vessa
