/*
 * Replaces the semantic key file's key, then marks the data sealed under it as pending, one kind
 * after another. The provider wraps this in a callable that keeps its ref.
 */
#include "state/projects/semantic_key_rotation.h"

#include <optional>
#include <string>

#include "database/app_database.h"
#include "state/app/core_providers.h"
#include "state/devices/device_key_providers.h"
#include "state/projects/projects_provider.h"

namespace vessa {

const Provider<const RotateSemanticKey> rotateSemanticKeyProvider("rotateSemanticKey", [](Ref ref) {
  return std::make_shared<const RotateSemanticKey>([ref]() { return rotateHostSemanticKey(ref); });
});

Task<void> rotateHostSemanticKey(Ref ref) {
  auto keyFile = ref.read(ownSemanticKeyFileProvider);
  auto database = ref.read(databaseProvider);
  // Read before the first await, so the drafts marked belong to the profile that was in scope at
  // the start.
  const std::optional<std::string> scope = *ref.read(projectScopeProfileIdProvider);
  const std::string profileId = scope.value_or("local");
  // The key changes first, since rows marked earlier could be uploaded while the old one still
  // stands.
  co_await keyFile->rotate();
  co_await database->markAllLocalProjectsPending(true);
  co_await database->markAllLocalComposerDraftsPending(profileId);
  co_await database->markAllLocalNavigationPending();
  co_await database->markLocalIdeasPendingForRotation();
}

}  // namespace vessa
