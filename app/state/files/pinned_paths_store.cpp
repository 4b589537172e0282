/*
 * Keeps the list of visible pins and carries out changes to them. Build subscribes to the database
 * rows, and each emission is decoded, with host keys read and navigations opened, before it
 * becomes the state. The methods that change a pin do not touch the list: they write the row and
 * nudge the remote sync, and the list follows through the watch. A generation counter discards
 * decodes overtaken by a newer emission, a rebuild or disposal. Path, identity and navigation
 * share one sealed meta, so changing one of them seals all of it again.
 */
#include "state/files/pinned_paths_store.h"

#include <algorithm>
#include <exception>
#include <map>
#include <utility>

#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/text/uuid.h"
#include "database/app_database.h"
#include "domain/devices/pinned_path_meta.h"
#include "state/app_core/core_providers.h"
#include "state/files/pinned_paths_remote_sync.h"
#include "state/files/resolve_pinned_path.h"
#include "state/navigation/nav_context.h"
#include "state/navigation/nav_outbox.h"

namespace vessa {
namespace {

constexpr const char* kArea = "pinned paths";
constexpr const char* kNoKey = "Semantic key unavailable";

// What the pin's meta keeps of a browser state: never whether it is open.
FileBrowserNavState sealable(FileBrowserNavState state) {
  // With both flags cleared, states that differ only in them compare equal in updateNav, so
  // switching fullscreen alone writes nothing.
  state.open = false;
  state.fullscreen = false;
  return state;
}

std::optional<FileBrowserNavState> navOf(const PinnedPathRow& row, const std::optional<SemanticKey>& key) {
  // A missing key, a meta that does not open and a meta without navigation all give the same empty
  // result.
  if (!key) return std::nullopt;
  const auto meta = unsealPinnedPathMeta(row.sealedMeta, *key);
  if (!meta || !meta->nav) return std::nullopt;
  return FileBrowserNavState::fromJson(*meta->nav);
}

// Turns this installation's own id into "local", the reverse of what pin() does before storing. A
// row without a path gets an empty one.
PinnedPath pinnedPathOf(const PinnedPathRow& row, std::optional<FileBrowserNavState> nav,
                        const std::string& installationId) {
  return PinnedPath{.id = row.id,
                    .projectId = row.projectId,
                    .hostId = row.hostId == installationId ? std::string("local") : row.hostId,
                    .scope = pinScopeNamed(row.scope),
                    .sessionKind = row.sessionKind,
                    .sessionId = row.sessionId,
                    .path = row.path.value_or(std::string()),
                    .dev = row.dev,
                    .ino = row.ino,
                    .nav = std::move(nav),
                    .isDir = row.isDir,
                    .pinRank = row.pinRank};
}

}  // namespace

std::vector<PinnedPath> PinnedPathsStore::build() {
  // Watched rather than read, so a change of profile builds the list again for the new one.
  const std::string profile = *ref().watch(navigationProfileIdProvider);
  auto database = ref().read(databaseProvider);
  // Decodes begun under the previous subscription now miss their final check and cannot put the
  // old profile's pins into the new list.
  ++generation_;
  std::weak_ptr<PinnedPathsStore> weak = weak_from_this();
  rows_ = database->watchVisiblePinnedPaths(profile).listen(
      [weak](const std::vector<PinnedPathRow>& rows) {
        auto self = weak.lock();
        if (!self) return;
        spawn(self->decode(rows, ++self->generation_), "pinned paths decode");
      },
      [](std::exception_ptr error) {
        // The list keeps its last state; the next build subscribes again.
        logFailure(kArea, "watching the pins failed", error);
      });
  ref().onDispose([weak] {
    if (auto self = weak.lock()) {
      ++self->generation_;
      self->rows_.cancel();
    }
  });
  // The list is empty until the first decode ends. Until then listed() finds nothing, so
  // updatePath and updateNav return without writing.
  return {};
}

Task<void> PinnedPathsStore::decode(std::vector<PinnedPathRow> rows, std::uint64_t generation) {
  auto self = shared_from_this();
  // The ref only before the first wait: a rebuild may end it meanwhile.
  const Ref ref = this->ref();
  auto database = ref.read(databaseProvider);
  // One key read per host, all of them at once.
  std::map<std::string, Future<std::optional<SemanticKey>>> keys;
  for (const auto& row : rows) {
    if (!keys.contains(row.hostId)) keys.emplace(row.hostId, machineSemanticKey(ref, row.hostId).start());
  }
  const std::string installationId = co_await database->installationId();
  std::vector<PinnedPath> pins;
  pins.reserve(rows.size());
  for (const auto& row : rows) {
    std::optional<SemanticKey> key;
    try {
      // Rows of one host share one future, so a single failed read is logged once for each of its
      // rows.
      key = co_await keys.at(row.hostId);
    } catch (const std::exception&) {
      // The pin is still listed, only without its navigation.
      logFailure(kArea, "reading a host's key failed", std::current_exception());
    }
    pins.push_back(pinnedPathOf(row, navOf(row, key), installationId));
  }
  // If a decode started with generation 4 and another emission raised the counter to 5 while it
  // waited, its older list is dropped here.
  if (generation != generation_ || !ref.mounted()) co_return;
  setState(std::move(pins));
}

// Returns a copy, which callers can hold across their waits while the list is replaced.
std::optional<PinnedPath> PinnedPathsStore::listed(const std::string& pinnedPathId) const {
  const auto& pins = state();
  const auto found = std::find_if(pins.begin(), pins.end(), [&](const PinnedPath& pin) { return pin.id == pinnedPathId; });
  if (found == pins.end()) return std::nullopt;
  return *found;
}

// Session kind and id count only for a session target; a project target matches whatever it
// carries in them.
bool PinnedPathsStore::isPinned(const PinnedPathTarget& target) const {
  const bool session = target.scope == PinScope::session;
  return std::any_of(state().begin(), state().end(), [&](const PinnedPath& pin) {
    return pin.projectId == target.projectId && pin.scope == target.scope && pin.path == target.path &&
           (!session || (pin.sessionKind == target.sessionKind && pin.sessionId == target.sessionId));
  });
}

Task<void> PinnedPathsStore::pin(PinnedPathTarget target) {
  auto self = shared_from_this();
  if (isPinned(target)) co_return;
  const bool session = target.scope == PinScope::session;
  if (session && (!target.sessionKind || !target.sessionId)) {
    throw ArgumentError("Session pins require a session kind and id");
  }
  // Stray session values on a project pin are cleared rather than refused, so they never reach the
  // row.
  if (!session) {
    target.sessionKind.reset();
    target.sessionId.reset();
  }
  const Ref ref = this->ref();
  auto database = ref.read(databaseProvider);
  auto sync = ref.read(pinnedPathsRemoteSyncProvider);
  const std::string profile = *ref.read(navigationProfileIdProvider);
  // "local" is this installation, whose own key machineSemanticKey knows.
  Future<std::optional<SemanticKey>> keyRead = machineSemanticKey(ref, target.hostId).start();
  // The key read is already running, so the two waits overlap.
  const std::string installationId = co_await database->installationId();
  const std::string hostId = target.hostId == "local" ? installationId : target.hostId;
  const auto key = co_await keyRead;
  // Without a key the meta cannot be sealed, so nothing is stored and the caller gets the error.
  if (!key) throw StateError(kNoKey);
  NewPinnedPath row{.userId = profile,
                    .id = uuidV4(),
                    .projectId = target.projectId,
                    .hostId = hostId,
                    .scope = std::string(pinScopeName(target.scope)),
                    .sessionKind = target.sessionKind,
                    .sessionId = target.sessionId,
                    .isDir = target.isDir,
                    .path = target.path,
                    .sealedMeta = sealPinnedPathMeta({.path = target.path}, *key),
                    .sealedKeyVersion = key->version};
  // Copied out before the row is moved into the insert, because the identity step needs it.
  const std::string id = row.id;
  if (!co_await database->insertPinnedPath(std::move(row))) co_return;
  sync->retryNow();
  // Pinning does not wait for the host's answer: the pin is first stored with its path alone, and
  // device and inode are added when they are known.
  if (ref.mounted()) spawn(recordIdentity(profile, id, std::move(target)), "pinned path identity");
}

Task<void> PinnedPathsStore::recordIdentity(std::string profile, std::string pinnedPathId, PinnedPathTarget target) {
  auto self = shared_from_this();
  const Ref ref = this->ref();
  auto database = ref.read(databaseProvider);
  auto sync = ref.read(pinnedPathsRemoteSyncProvider);
  Future<std::optional<SemanticKey>> keyRead = machineSemanticKey(ref, target.hostId).start();
  const auto identity = co_await readPinnedPathIdentity(ref, target.hostId, target.path);
  const auto key = co_await keyRead;
  if (!identity || !key || !ref.mounted()) co_return;
  // The pin as stored now: a navigation written meanwhile stays, and a pin
  // moved or removed meanwhile takes no identity read for its old path.
  const auto rows = co_await database->watchVisiblePinnedPaths(profile).first();
  const auto row = std::find_if(rows.begin(), rows.end(), [&](const PinnedPathRow& r) { return r.id == pinnedPathId; });
  // The key version must match too: a meta sealed under another one might not open here, and the
  // rewrite would then lose its navigation.
  if (row == rows.end() || row->path != target.path || row->sealedKeyVersion != key->version) co_return;
  const auto stored = unsealPinnedPathMeta(row->sealedMeta, *key);
  const PinnedPathMeta meta{.dev = identity->device,
                            .ino = identity->inode,
                            .nav = stored ? stored->nav : std::nullopt,
                            .path = target.path};
  co_await database->updatePinnedPath(profile, pinnedPathId, sealPinnedPathMeta(meta, *key), key->version,
                                      target.path, identity->device, identity->inode);
  sync->retryNow();
}

Task<void> PinnedPathsStore::unpin(std::string pinnedPathId) {
  auto self = shared_from_this();
  const Ref ref = this->ref();
  auto database = ref.read(databaseProvider);
  auto sync = ref.read(pinnedPathsRemoteSyncProvider);
  co_await database->deletePinnedPath(*ref.read(navigationProfileIdProvider), std::move(pinnedPathId));
  // The push follows the delete, so the uplink is woken only once the removal is in the database.
  sync->retryNow();
}

Task<void> PinnedPathsStore::updatePath(std::string pinnedPathId, std::string path) {
  const auto pin = listed(pinnedPathId);
  // An id that is not listed and an unchanged path both end quietly, with nothing sealed or
  // pushed.
  if (!pin || pin->path == path) co_return;
  co_await reseal(*pin, std::move(path), pin->nav);
}

// Gives the path to open the pin at. An unknown id gives an empty string, and a pin without device
// or inode gives its stored path, as there is nothing to search by. If a pin at /a/x is found at
// /b/x, the new path is stored before it is returned, so a failed store reaches the caller as an
// error.
Task<std::string> PinnedPathsStore::locate(std::string pinnedPathId, std::string root) {
  const auto pin = listed(pinnedPathId);
  if (!pin) co_return std::string();
  if (!pin->dev || !pin->ino) co_return pin->path;
  auto self = shared_from_this();
  // Named, not a temporary in the awaited call: g++ 12 destroys such
  // temporaries twice.
  PinnedPathLookup lookup{
      .device = pin->dev, .hostId = pin->hostId, .inode = pin->ino, .path = pin->path, .root = std::move(root)};
  const auto found = co_await resolvePinnedPath(ref(), std::move(lookup));
  if (!found || *found == pin->path) co_return pin->path;
  co_await self->updatePath(pinnedPathId, *found);
  co_return *found;
}

Task<void> PinnedPathsStore::updateNav(std::string pinnedPathId, FileBrowserNavState state) {
  const auto pin = listed(pinnedPathId);
  if (!pin) co_return;
  auto nav = sealable(std::move(state));
  // An unchanged report stops here and costs no key read, database write or push.
  if (pin->nav == nav) co_return;
  co_await reseal(*pin, pin->path, std::move(nav));
}

// Takes the pin by value, since the list may be replaced during the key read. Device and inode are
// carried over as they were; only path and navigation can change.
Task<void> PinnedPathsStore::reseal(PinnedPath kept, std::string path, std::optional<FileBrowserNavState> nav) {
  auto self = shared_from_this();
  const Ref ref = this->ref();
  auto database = ref.read(databaseProvider);
  auto sync = ref.read(pinnedPathsRemoteSyncProvider);
  const std::string profile = *ref.read(navigationProfileIdProvider);
  const auto key = co_await machineSemanticKey(ref, kept.hostId);
  if (!key) throw StateError(kNoKey);
  const PinnedPathMeta meta{.dev = kept.dev,
                            .ino = kept.ino,
                            .nav = nav ? std::optional<Json>(nav->toJson()) : std::nullopt,
                            .path = path};
  // The plain path and identity go into the same update as the sealed meta, so the two copies stay
  // in agreement.
  co_await database->updatePinnedPath(profile, kept.id, sealPinnedPathMeta(meta, *key), key->version, path, kept.dev,
                                      kept.ino);
  sync->retryNow();
}

const NotifierProvider<PinnedPathsStore> pinnedPathsStoreProvider("pinnedPathsStore");

}  // namespace vessa
