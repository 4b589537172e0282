/*
 * Stores releases one by one, outside any transaction of its own, and serves the table as a live
 * list.
 */
#include "database/host_setup/app_release_queries.h"

#include <utility>

#include "database/app_database.h"
#include "database/row_queries.h"

namespace vessa {

AppDatabase& AppReleaseQueries::database() { return static_cast<AppDatabase&>(*this); }

Task<void> AppReleaseQueries::upsertAppReleases(std::vector<AppReleasesCompanion> releases) {
  auto& store = database().store();
  for (const auto& release : releases) {
    co_await store.insert(database().appReleases(), release, InsertMode::insertOrUpdate);
    // Removes the older rows after the new one is stored, so a failed insert leaves them in place.
    // If A and then B share a platform and channel, B's pass deletes A. Platform, channel and id
    // must be set in each companion, since value() reads them.
    auto others = matching("platform = ? AND channel = ? AND id != ?",
                           {SqlValue(release.platform.value()), SqlValue(release.channel.value()),
                            SqlValue(release.id.value())});
    co_await store.deleteWhere(database().appReleases(), std::move(others));
  }
}

Stream<std::vector<AppReleaseRow>> AppReleaseQueries::watchAppReleases() {
  Query ordered;
  ordered.orderBy = "platform ASC, channel ASC";
  return database().store().watch(database().appReleases(), std::move(ordered));
}

}  // namespace vessa
