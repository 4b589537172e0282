#include "state/files/pinned_paths_store.h"

#include <algorithm>

#include "core/base/errors.h"
#include "database/app_database.h"
#include "domain/devices/pinned_path_meta.h"
#include "state/app_core/core_providers.h"
#include "state/files/pinned_paths_remote_sync.h"
#include "state/navigation/nav_context.h"
#include "state/navigation/nav_outbox.h"

namespace vessa {

Task<void> PinnedPathsStore::updateNav(std::string pinnedPathId, FileBrowserNavState state) {
  const Ref ref = ref_;
  auto database = ref.read(databaseProvider);
  const std::string profileId = *ref.read(navigationProfileIdProvider);
  const auto pins = co_await database->watchVisiblePinnedPaths(profileId).first();
  const auto pin = std::find_if(pins.begin(), pins.end(), [&](const PinnedPathRow& row) { return row.id == pinnedPathId; });
  if (pin == pins.end() || !pin->path) co_return;
  const auto key = co_await machineSemanticKey(ref, pin->hostId);
  if (!key) throw StateError("Semantic key unavailable");
  const Json nav = pinnedNavJson(state.toJson());
  const auto stored = unsealPinnedPathMeta(pin->sealedMeta, *key);
  if (pin->sealedKeyVersion == key->version && stored && stored->nav == nav) co_return;
  const PinnedPathMeta meta{.dev = pin->dev, .ino = pin->ino, .nav = nav, .path = *pin->path};
  co_await database->updatePinnedPath(profileId, pinnedPathId, sealPinnedPathMeta(meta, *key), key->version, pin->path,
                                      pin->dev, pin->ino);
  ref.read(pinnedPathsRemoteSyncProvider)->retryNow();
}

Task<void> PinnedPathsStore::unpin(std::string pinnedPathId) {
  const Ref ref = ref_;
  auto database = ref.read(databaseProvider);
  co_await database->deletePinnedPath(*ref.read(navigationProfileIdProvider), std::move(pinnedPathId));
  ref.read(pinnedPathsRemoteSyncProvider)->retryNow();
}

const Provider<PinnedPathsStore> pinnedPathsStoreProvider(
    "pinnedPathsStore", [](Ref ref) { return std::make_shared<PinnedPathsStore>(ref); });

}  // namespace vessa
