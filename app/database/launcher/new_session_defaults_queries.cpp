/*
 * Keeps a user's new-session defaults locally and reconciles them with the cloud copy. A local
 * write marks the row as pending, and an acknowledgement clears that mark if the row is still the
 * one uploaded. A server row replaces the local one when its time is strictly later. Times are
 * stored as text and parsed only for that comparison, while the version counts local edits and
 * lets an acknowledgement recognise its row.
 */
#include "database/launcher/new_session_defaults_queries.h"

#include <cmath>
#include <utility>

#include "core/base/log.h"
#include "database/app_database.h"
#include "database/row_queries.h"

namespace vessa {
namespace {

constexpr const char* kDataset = "newSessionDefaults";

Query userRow(const std::string& userId) { return matching("user_id = ?", {SqlValue(userId)}); }

// None for a value that is not a string as well as for text that does not parse, so the caller has
// a single case to refuse.
std::optional<Instant> parsedStamp(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  return Instant::parseIso8601(value.get<std::string>());
}

}  // namespace

AppDatabase& NewSessionDefaultsQueries::database() { return static_cast<AppDatabase&>(*this); }

Task<std::optional<NewSessionDefaultsRow>> NewSessionDefaultsQueries::newSessionDefaultsRow(std::string userId) {
  co_await database().ready();
  co_return firstRow(co_await database().store().select(database().newSessionDefaultsRows(), userRow(userId)));
}

Task<std::optional<NewSessionDefaultsRow>> NewSessionDefaultsQueries::pendingNewSessionDefaults(std::string userId) {
  co_await database().ready();
  auto pending = matching("user_id = ? AND local_pending_cloud_sync = 1", {SqlValue(std::move(userId))});
  co_return firstRow(co_await database().store().select(database().newSessionDefaultsRows(), std::move(pending)));
}

Task<NewSessionDefaultsRow> NewSessionDefaultsQueries::writeLocalNewSessionDefaults(std::string userId,
                                                                                    std::string payload,
                                                                                    std::string updatedAt,
                                                                                    bool seed) {
  co_await database().ready();
  auto& store = database().store();
  const auto& table = database().newSessionDefaultsRows();
  // Reading the version and writing its successor share a transaction, so no other write can slip
  // in between and be given the same number.
  auto write = [&]() -> Task<NewSessionDefaultsRow> {
    NewSessionDefaultsRowsCompanion optional;
    optional.localPendingCloudSync = true;
    // A seed offers initial values: it takes version 0 and is ignored when a conflicting row
    // exists. An edit always writes, raising version 4 to 5, or starting at 1 when there is no
    // row.
    if (seed) {
      optional.version = 0;
    } else {
      auto row = firstRow(co_await store.select(table, userRow(userId)));
      optional.version = row ? row->version + 1 : 1;
    }
    auto written = NewSessionDefaultsRowsCompanion::insert(userId, payload, updatedAt, optional);
    co_await store.insert(table, written, seed ? InsertMode::insertOrIgnore : InsertMode::insertOrUpdate);
    // Read back instead of built from the arguments, because after an ignored seed the stored row
    // differs from what was passed in.
    co_return co_await store.selectSingle(table, userRow(userId));
  };
  co_return co_await store.transaction(std::move(write));
}

Task<void> NewSessionDefaultsQueries::acknowledgeNewSessionDefaults(std::string userId, std::int64_t version,
                                                                    std::string uploadedUpdatedAt,
                                                                    std::string storedUpdatedAt) {
  co_await database().ready();
  NewSessionDefaultsRowsCompanion change;
  change.updatedAt = std::move(storedUpdatedAt);
  change.localPendingCloudSync = false;
  // Matches only the row that was uploaded. If version 3 was sent and an edit has since made it 4,
  // nothing matches, the row stays pending and the newer edit still gets uploaded.
  auto unchanged = matching("user_id = ? AND version = ? AND updated_at = ?",
                            {SqlValue(std::move(userId)), SqlValue(version), SqlValue(std::move(uploadedUpdatedAt))});
  co_await database().store().update(database().newSessionDefaultsRows(), change, std::move(unchanged));
}

Task<std::optional<NewSessionDefaultsRow>> NewSessionDefaultsQueries::mergeCloudNewSessionDefaults(
    std::string userId, Json serverRow) {
  co_await database().ready();
  // Comes before the lookups by key, which need an object.
  if (!serverRow.is_object()) co_return std::nullopt;
  const Json payload = serverRow.value("payload", Json());
  const Json version = serverRow.value("version", Json());
  const Json stamp = serverRow.value("updated_at", Json());
  const auto serverInstant = parsedStamp(stamp);
  // Missing fields were read as null and fail here. A row of another user is refused in the same
  // way, with none as the result and nothing written.
  if (serverRow.value("user_id", Json()) != userId || !payload.is_object() || !version.is_number() ||
      !serverInstant) {
    co_return std::nullopt;
  }
  auto& store = database().store();
  const auto& table = database().newSessionDefaultsRows();
  auto decide = [&](auto row) -> Task<std::optional<NewSessionDefaultsRow>> {
    if (row) {
      const auto localInstant = Instant::parseIso8601(row->updatedAt);
      // A stored time that cannot be read gives nothing to compare with, so the server's row wins;
      // otherwise the local row could block each later merge.
      if (!localInstant) {
        logLine("AppDatabase new-session defaults of " + userId + ": stored updated_at \"" + row->updatedAt +
                "\" does not parse; the server's row is taken");
      } else if (!(*serverInstant > *localInstant)) {
        co_return std::nullopt;
      }
    }
    NewSessionDefaultsRowsCompanion optional;
    // The version may arrive as any JSON number; a fraction is cut off, so 3.9 is stored as 3.
    optional.version = static_cast<std::int64_t>(std::trunc(version.get<double>()));
    optional.localPendingCloudSync = false;
    auto merged = NewSessionDefaultsRowsCompanion::insert(userId, toJsonText(payload), stamp.get<std::string>(),
                                                          optional);
    co_await store.insert(table, merged, InsertMode::insertOrUpdate);
    co_return firstRow(co_await store.select(table, userRow(userId)));
  };
  co_return co_await decideOnRow(store, table, userRow(userId), std::move(decide));
}

Task<void> NewSessionDefaultsQueries::clearNewSessionDefaults(std::string userId) {
  co_await database().ready();
  auto& store = database().store();
  // The row and the user's downlink cursor for this dataset go in one transaction. Were the row
  // removed alone, the cursor would still claim progress for data no longer held.
  auto clear = [&]() -> Task<void> {
    co_await store.deleteWhere(database().newSessionDefaultsRows(), userRow(userId));
    co_await database().clearDownlinkCursor(kDataset, userId);
  };
  co_await store.transaction(std::move(clear));
}

}  // namespace vessa
