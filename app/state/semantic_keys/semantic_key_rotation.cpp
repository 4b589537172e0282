/*
 * Rotates this host's semantic key once a device has been revoked later than the revocation last
 * answered. A marker file in the home directory holds that last answered time. The check compares
 * it with the newest revocation in the database, rotates if needed, and then moves the marker
 * forward. Marker reads and writes run on the worker pool.
 */
#include "state/semantic_keys/semantic_key_rotation.h"

#include <optional>
#include <string>

#include "core/io/file_io.h"
#include "core/text/text_trim.h"
#include "core/async/worker_pool.h"
#include "database/app_database.h"
#include "state/app_core/core_providers.h"
#include "state/auth/project_scope.h"
#include "state/device_keys/device_key_providers.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

// A marker far longer than one time stamp is not one this program wrote.
constexpr std::size_t kMaxMarkerBytes = 256;

// The two fields are separate because a marker that exists but cannot be read as a time is not a
// first run: any known revocation then leads to a rotation.
struct MarkerState {
  bool exists = false;
  std::optional<Instant> answered;
};

MarkerState readMarker(const fs::path& home) {
  const fs::path path = home / kSemanticKeyRotatedAtMarker;
  MarkerState state;
  // Looks at the link itself, so a symlink with no target still counts as an existing marker.
  state.exists = fs::exists(fs::symlink_status(path));
  if (!state.exists) return state;
  if (const auto text = readFileHeadNotFollowing(path, kMaxMarkerBytes)) {
    if (const auto parsed = Instant::parseIso8601(trimWhiteSpace(*text))) state.answered = parsed->toUtc();
  }
  return state;
}

Task<void> writeMarker(fs::path home, Instant answered) {
  auto write = [home = std::move(home), text = answered.toUtc().toIso8601()] {
    writePrivateFileAtomically(home, kSemanticKeyRotatedAtMarker, text);
  };
  co_await WorkerPool::shared().run(std::move(write));
}

}  // namespace

Task<void> checkSemanticKeyRotation(Ref ref, std::shared_ptr<AppDatabase> database, std::optional<fs::path> home) {
  if (!home || home->empty()) co_return;
  std::optional<Instant> latest;
  for (const auto& device : co_await database->currentDevices()) {
    if (device.revokedAt && (!latest || *latest < *device.revokedAt)) latest = device.revokedAt->toUtc();
  }
  auto read = [home = *home] { return readMarker(home); };
  const MarkerState marker = co_await WorkerPool::shared().run(std::move(read));
  // The first run only sets a baseline and does not rotate: the newest known revocation, or the
  // epoch if there is none, so that any first revocation after it counts as new.
  if (!marker.exists) {
    co_await writeMarker(*home, latest.value_or(Instant::fromMicrosecondsSinceEpoch(0, true)));
    co_return;
  }
  if (!latest) co_return;
  // An equal time counts as answered. With the marker at 10:00, a latest revocation at 10:00 does
  // nothing and one at 10:05 rotates.
  if (marker.answered && !(*marker.answered < *latest)) co_return;
  co_await rotateHostSemanticKey(ref);
  // Written only after the rotation: if that throws, the old marker stays and the next check tries
  // again.
  co_await writeMarker(*home, *latest);
}

const Provider<const RotateSemanticKey> rotateSemanticKeyProvider("rotateSemanticKey", [](Ref ref) {
  return std::make_shared<const RotateSemanticKey>([ref]() { return rotateHostSemanticKey(ref); });
});

Task<void> rotateHostSemanticKey(Ref ref) {
  auto keyFile = ref.read(ownSemanticKeyFileProvider);
  auto database = ref.read(databaseProvider);
  const std::optional<std::string> scope = *ref.read(projectScopeProfileIdProvider);
  const std::string profileId = scope.value_or("local");
  // The key changes before anything is marked pending, so a rotation that throws leaves the rows'
  // pending state as it was.
  co_await keyFile->rotate();
  co_await database->markAllLocalProjectsPending(true);
  co_await database->markAllLocalComposerDraftsPending(profileId);
  co_await database->markAllLocalNavigationPending();
  co_await database->markLocalIdeasPendingForRotation();
}

}  // namespace vessa
