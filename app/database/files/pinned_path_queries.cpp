/*
 * Keeps pinned files and folders in the local store and merges them with the copies downloaded
 * from a server. Local changes run in a transaction that takes a stamp from nextPinnedAt, writes
 * it with the change and sets the pending mark. Pending rows are then read for upload and handed
 * back to acknowledgeCloudPinnedPaths, which clears the mark only where the stamp is unchanged.
 * Downloaded rows pass through readCloudPin and replace a local pin only if it is not pending and
 * is older. Paths opened later arrive through hydratePinnedPath, which touches neither stamp nor
 * mark.
 */
#include "database/files/pinned_path_queries.h"

#include <algorithm>
#include <utility>

#include "database/after_ready.h"
#include "database/app_database.h"
#include "database/row_queries.h"

namespace vessa {
namespace {

// A pin is addressed by user and id together, so a change made for one user cannot reach a row
// stored under another.
Query pinKey(const std::string& userId, const std::string& id) {
  return matching("user_id = ? AND id = ?", {SqlValue(userId), SqlValue(id)});
}

// The parentheses matter because lockedPinnedPathsForHost puts another condition in front with
// AND. Without them the OR branches would also let in deleted pins and pins of other hosts.
const char* const kLocked = "deleted_at IS NULL AND (path IS NULL OR dev IS NULL OR ino IS NULL)";

// Gives nothing both for a value that is no text and for text that does not parse. A caller that
// accepts null has to test for null itself, as readCloudPin does for `deleted_at`.
std::optional<Instant> timeOf(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  auto parsed = Instant::parseIso8601(value.get<std::string>());
  if (!parsed) return std::nullopt;
  return parsed->toUtc();
}

// An absent key and an explicit null read the same. The result refers into `row` or to the shared
// null value, so `row` must outlive it.
const Json& field(const Json& row, const char* key) {
  static const Json missing;
  auto found = row.find(key);
  return found == row.end() ? missing : *found;
}

bool textOrNull(const Json& value) { return value.is_null() || value.is_string(); }

std::optional<std::string> optionalText(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

// A downloaded pin, or nothing when a field has the wrong shape.
std::optional<PinnedPathsCompanion> readCloudPin(const std::string& userId, const Json& row,
                                                 const OpenedPinnedPaths& opened) {
  if (!row.is_object()) return std::nullopt;
  const Json& id = field(row, "id");
  const Json& projectId = field(row, "project_id");
  const Json& hostId = field(row, "host_id");
  const Json& scope = field(row, "scope");
  const Json& isDir = field(row, "is_dir");
  const Json& sealedMeta = field(row, "sealed_meta");
  const Json& keyVersion = field(row, "sealed_key_version");
  const Json& rank = field(row, "pin_rank");
  const Json& deleted = field(row, "deleted_at");
  const auto pinnedAt = timeOf(field(row, "pinned_at"));
  const auto updatedAt = timeOf(field(row, "updated_at"));
  const auto deletedAt = timeOf(deleted);
  // A null `deleted_at` means a live pin, but one that is present and unreadable rejects the row;
  // otherwise a deleted pin would come back as live. The rank may be any number, while the key
  // version must be an integer.
  if (!id.is_string() || !projectId.is_string() || !hostId.is_string() ||
      (scope != "project" && scope != "session") || !textOrNull(field(row, "session_kind")) ||
      !textOrNull(field(row, "session_id")) || !isDir.is_boolean() || !sealedMeta.is_string() ||
      !keyVersion.is_number_integer() || !rank.is_number() || !pinnedAt || !updatedAt ||
      (!deleted.is_null() && !deletedAt)) {
    return std::nullopt;
  }
  const std::string pin = id.get<std::string>();
  PinnedPathsCompanion optional;
  optional.sessionKind = optionalText(field(row, "session_kind"));
  optional.sessionId = optionalText(field(row, "session_id"));
  optional.deletedAt = deletedAt;
  // Path, device and inode are looked up separately, so a pin may arrive with only some of them.
  // Those not opened are stored as null and leave the pin locked.
  auto found = opened.paths.find(pin);
  optional.path = found == opened.paths.end() ? std::nullopt : std::optional<std::string>(found->second);
  auto dev = opened.devs.find(pin);
  optional.dev = dev == opened.devs.end() ? std::nullopt : std::optional<std::int64_t>(dev->second);
  auto ino = opened.inos.find(pin);
  optional.ino = ino == opened.inos.end() ? std::nullopt : std::optional<std::int64_t>(ino->second);
  // The row came from the server, so there is nothing to send back.
  optional.localPendingCloudSync = false;
  return PinnedPathsCompanion::insert(pin, userId, projectId.get<std::string>(), hostId.get<std::string>(),
                                      scope.get<std::string>(), isDir.get<bool>(), sealedMeta.get<std::string>(),
                                      keyVersion.get<std::int64_t>(), rank.get<double>(), *pinnedAt, *updatedAt,
                                      optional);
}

}  // namespace

// The cast holds only because AppDatabase is the one class that can derive from this one; the
// private constructor and the friend declaration keep it so.
AppDatabase& PinnedPathQueries::database() { return static_cast<AppDatabase&>(*this); }

// Call this inside the transaction that writes the stamp. Apart from it, two changes could read
// the same row and take the same stamp, and acknowledging the first would clear the pending mark
// of the second.
Task<Instant> PinnedPathQueries::nextPinnedAt(const std::string& userId, const std::string& id) {
  auto row = firstRow(co_await database().store().select(database().pinnedPaths(), pinKey(userId, id)));
  const Instant now = utcNow();
  // With a stored stamp of 10:00:05, a clock at 10:00:09 gives 10:00:09. A clock at 10:00:05.7
  // falls in the same stored second and gives 10:00:06, and so does a clock set back to 10:00:03.
  if (!row || (!sameStoredInstant(row->pinnedAt, now) && now > row->pinnedAt)) co_return now;
  co_return row->pinnedAt.toUtc() + seconds(1);
}

Task<bool> PinnedPathQueries::insertPinnedPath(NewPinnedPath pin) {
  co_await database().ready();
  auto& store = database().store();
  // The duplicate test, the rank and the stamp see one state.
  auto insert = [&]() -> Task<bool> {
    // The pin list: a null session matches only null.
    const std::string list =
        "user_id = ? AND project_id = ? AND scope = ? AND session_kind IS ? AND session_id IS ? "
        "AND deleted_at IS NULL";
    // These follow the order of the placeholders in `list`. The path query takes a copy and
    // appends its own value last; the rank query then consumes the original.
    std::vector<SqlValue> listValues = {SqlValue(pin.userId), SqlValue(pin.projectId), SqlValue(pin.scope),
                                        sqlText(pin.sessionKind), sqlText(pin.sessionId)};
    auto samePath = matching(list + " AND path = ?", listValues);
    samePath.params.emplace_back(pin.path);
    samePath.limit = 1;
    if (!(co_await store.select(database().pinnedPaths(), std::move(samePath))).empty()) co_return false;
    auto ranks = co_await store.customSelect("SELECT MAX(pin_rank) AS top_rank FROM pinned_paths WHERE " + list,
                                             std::move(listValues));
    // MAX without grouping returns one row even for an empty list, with a null rank. A top rank of
    // 4 gives 5, and 2.5 gives 3.5.
    const SqlValue& top = ranks.front().at("top_rank");
    // Negative ranks count as 0, so the first pin of a list gets 1.
    const double rank = std::max(0.0, isNull(top) ? 0.0 : column_codec::readReal(top)) + 1;
    const Instant stamp = co_await nextPinnedAt(pin.userId, pin.id);
    // Device and inode numbers are not set here. While they are null the pin matches kLocked, yet
    // watchVisiblePinnedPaths already shows it because it has a path.
    PinnedPathsCompanion optional;
    optional.sessionKind = pin.sessionKind;
    optional.sessionId = pin.sessionId;
    optional.path = std::optional<std::string>(pin.path);
    optional.localPendingCloudSync = true;
    auto row = PinnedPathsCompanion::insert(pin.id, pin.userId, pin.projectId, pin.hostId, pin.scope, pin.isDir,
                                            pin.sealedMeta, pin.sealedKeyVersion, rank, stamp, stamp, optional);
    co_await store.insert(database().pinnedPaths(), row);
    co_return true;
  };
  co_return co_await store.transaction(std::move(insert));
}

// The row stays with `deleted_at` set and the pending mark on, so pendingCloudPinnedPaths still
// finds it. An id without a row changes nothing.
Task<void> PinnedPathQueries::deletePinnedPath(std::string userId, std::string id) {
  co_await database().ready();
  auto& store = database().store();
  auto remove = [&]() -> Task<void> {
    const Instant stamp = co_await nextPinnedAt(userId, id);
    PinnedPathsCompanion change;
    change.pinnedAt = stamp;
    change.updatedAt = stamp;
    change.deletedAt = std::optional<Instant>(stamp);
    change.localPendingCloudSync = true;
    co_await store.update(database().pinnedPaths(), change, pinKey(userId, id));
  };
  co_await store.transaction(std::move(remove));
}

// `deleted_at` is not written, so updating a deleted pin does not bring it back.
Task<void> PinnedPathQueries::updatePinnedPath(std::string userId, std::string id, std::string sealedMeta,
                                               std::int64_t sealedKeyVersion, std::optional<std::string> path,
                                               std::optional<std::int64_t> dev, std::optional<std::int64_t> ino) {
  co_await database().ready();
  auto& store = database().store();
  auto update = [&]() -> Task<void> {
    const Instant stamp = co_await nextPinnedAt(userId, id);
    PinnedPathsCompanion change;
    change.sealedMeta = sealedMeta;
    change.sealedKeyVersion = sealedKeyVersion;
    change.pinnedAt = stamp;
    change.updatedAt = stamp;
    change.path = path;
    change.dev = dev;
    change.ino = ino;
    change.localPendingCloudSync = true;
    co_await store.update(database().pinnedPaths(), change, pinKey(userId, id));
  };
  co_await store.transaction(std::move(update));
}

Task<std::vector<PinnedPathRow>> PinnedPathQueries::pendingCloudPinnedPaths(std::string userId) {
  co_await database().ready();
  auto pending = matching("user_id = ? AND local_pending_cloud_sync = 1", {SqlValue(std::move(userId))});
  co_return co_await database().store().select(database().pinnedPaths(), std::move(pending));
}

// The method is no coroutine and cannot await readiness itself, so afterReady joins the wait to
// the stream.
Stream<std::vector<PinnedPathRow>> PinnedPathQueries::watchPendingCloudPinnedPaths(std::string userId) {
  auto pending = matching("user_id = ? AND local_pending_cloud_sync = 1", {SqlValue(std::move(userId))});
  auto rows = database().store().watch(database().pinnedPaths(), std::move(pending));
  return afterReady(database().ready(), std::move(rows));
}

// Rows are acknowledged one by one, without a common transaction. If one update throws, the
// earlier rows stay acknowledged and the later ones stay pending.
Task<void> PinnedPathQueries::acknowledgeCloudPinnedPaths(std::vector<PinnedPathRow> uploaded) {
  co_await database().ready();
  for (const auto& row : uploaded) {
    PinnedPathsCompanion change;
    change.localPendingCloudSync = false;
    // A pin uploaded with 10:00:05 and edited meanwhile holds at least 10:00:06, so this matches
    // no row and the edit still waits for upload. The stamp goes through the column codec to
    // compare in its stored form.
    auto sameStamp = matching("user_id = ? AND id = ? AND pinned_at = ?",
                              {SqlValue(row.userId), SqlValue(row.id), column_codec::write(row.pinnedAt)});
    co_await database().store().update(database().pinnedPaths(), change, std::move(sameStamp));
  }
}

Task<void> PinnedPathQueries::mergeCloudPinnedPaths(std::string userId, std::vector<Json> rows,
                                                    OpenedPinnedPaths opened) {
  co_await database().ready();
  auto& store = database().store();
  for (const auto& server : rows) {
    auto pin = readCloudPin(userId, server, opened);
    if (!pin) continue;
    // The stamp test and the write are one step, so a local change landing
    // between them keeps its pending mark. Stamps compare as stored: a
    // server stamp with a fraction of a second is otherwise later than its own
    // merged copy forever, and every pull would write the pin again and drop
    // its opened path.
    const auto& table = database().pinnedPaths();
    auto decide = [&](auto local) -> Task<void> {
      // A pin unknown here is taken as it is. A pending pin wins even over a later server stamp,
      // and an equal stamp keeps the local row along with its opened path.
      if (local && (local->localPendingCloudSync || !earlierStoredInstant(local->pinnedAt, pin->pinnedAt.value()))) {
        co_return;
      }
      // The whole row is replaced, so a path, device or inode number missing from `opened` is lost
      // and must be hydrated again. A server row with `deleted_at` is stored too, which hides the
      // pin.
      co_await store.insert(table, *pin, InsertMode::insertOrReplace);
    };
    co_await decideOnRow(store, table, pinKey(userId, pin->id.value()), std::move(decide));
  }
}

// Stamp and pending mark stay as they are, because opening a pin is no change to upload. The test
// on `sealed_meta` discards a path opened from metadata that has since been replaced; the test and
// the write are a single update.
Task<void> PinnedPathQueries::hydratePinnedPath(std::string userId, std::string id, std::string sealedMeta,
                                                std::optional<std::string> path, std::optional<std::int64_t> dev,
                                                std::optional<std::int64_t> ino) {
  co_await database().ready();
  PinnedPathsCompanion change;
  change.path = std::move(path);
  change.dev = dev;
  change.ino = ino;
  auto unchanged = matching("user_id = ? AND id = ? AND sealed_meta = ? AND local_pending_cloud_sync = 0",
                            {SqlValue(std::move(userId)), SqlValue(std::move(id)), SqlValue(std::move(sealedMeta))});
  co_await database().store().update(database().pinnedPaths(), change, std::move(unchanged));
}

Task<std::vector<PinnedPathRow>> PinnedPathQueries::lockedPinnedPaths() {
  co_await database().ready();
  Query locked;
  locked.where = kLocked;
  co_return co_await database().store().select(database().pinnedPaths(), std::move(locked));
}

Task<std::vector<PinnedPathRow>> PinnedPathQueries::lockedPinnedPathsForHost(std::string hostId) {
  co_await database().ready();
  auto locked = matching(std::string("host_id = ? AND ") + kLocked, {SqlValue(std::move(hostId))});
  co_return co_await database().store().select(database().pinnedPaths(), std::move(locked));
}

// Only the path is required, so a pin that lacks its device or inode number appears here and among
// the locked pins as well.
Stream<std::vector<PinnedPathRow>> PinnedPathQueries::watchVisiblePinnedPaths(std::string userId) {
  auto visible = matching("user_id = ? AND deleted_at IS NULL AND path IS NOT NULL", {SqlValue(std::move(userId))});
  auto rows = database().store().watch(database().pinnedPaths(), std::move(visible));
  return afterReady(database().ready(), std::move(rows));
}

}  // namespace vessa
