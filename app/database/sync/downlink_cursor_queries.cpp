/*
 * Reads, overwrites and deletes pull cursors, each addressed by a profile and a dataset. The read
 * and the delete share one bound filter, while the write goes through a companion carrying the
 * same two values.
 */
#include "database/sync/downlink_cursor_queries.h"

#include <utility>

#include "database/app_database.h"
#include "database/row_queries.h"

namespace vessa {
namespace {

// The bound values must follow the order of the question marks, profile first, although the
// parameters arrive dataset first.
Query cursorOf(std::string dataset, std::string profileId) {
  return matching("profile_id = ? AND dataset = ?", {SqlValue(std::move(profileId)), SqlValue(std::move(dataset))});
}

}  // namespace

// The downcast holds because only AppDatabase can construct this base.
AppDatabase& DownlinkCursorQueries::database() { return static_cast<AppDatabase&>(*this); }

Task<std::optional<DownlinkCursorRow>> DownlinkCursorQueries::downlinkCursor(std::string dataset,
                                                                              std::string profileId) {
  return database().store().selectOptional(database().downlinkCursors(),
                                           cursorOf(std::move(dataset), std::move(profileId)));
}

Task<void> DownlinkCursorQueries::advanceDownlinkCursor(std::string dataset, std::string profileId,
                                                        std::string rowKeyJson, std::string updatedAt) {
  // The companion takes profile before dataset, the reverse of this method. Both are strings, so a
  // swap would compile and file the cursor under the wrong pair.
  auto cursor = DownlinkCursorsCompanion::insert(std::move(profileId), std::move(dataset), std::move(updatedAt),
                                                 std::move(rowKeyJson));
  co_await database().store().insert(database().downlinkCursors(), cursor, InsertMode::insertOrUpdate);
}

Task<void> DownlinkCursorQueries::clearDownlinkCursor(std::string dataset, std::string profileId) {
  co_await database().store().deleteWhere(database().downlinkCursors(),
                                          cursorOf(std::move(dataset), std::move(profileId)));
}

}  // namespace vessa
