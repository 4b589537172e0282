/*
 * Stores the last activity time of each project on a host and streams those rows, newest first. A
 * replacement shares its revision with the host's session catalog: it reads and records it through
 * HostCatalogQueries in the same transaction that changes the activity rows.
 */
#include "database/session_catalog/host_project_activity_queries.h"

#include <map>
#include <utility>

#include "database/after_ready.h"
#include "database/app_database.h"
#include "database/row_queries.h"

namespace vessa {

AppDatabase& HostProjectActivityQueries::database() { return static_cast<AppDatabase&>(*this); }

// Makes the host's rows equal to the given list by deleting, adding and updating only what
// differs. An empty list removes them all.
Task<bool> HostProjectActivityQueries::replaceHostProjectActivities(std::vector<ProjectCatalogActivity> activities,
                                                                    std::string hostId, std::int64_t revision) {
  co_await database().ready();
  auto& store = database().store();
  const auto& table = database().hostProjectActivities();
  auto replace = [&]() -> Task<bool> {
    // The revision helpers are private to the catalog queries and open to this class as a friend;
    // they rely on the transaction opened below.
    HostCatalogQueries& catalog = database();
    const auto state = co_await catalog.hostCatalogSyncState(hostId);
    // With revision 5 stored, 4 is refused while 5 and 6 are applied.
    if (state && state->revision > revision) co_return false;
    std::map<std::string, std::int64_t> latest;
    // If a project is listed twice, the later item wins, even with an older time.
    for (const auto& activity : activities) latest.insert_or_assign(activity.projectPath, activity.lastActivityMs);
    std::map<std::string, std::int64_t> stored;
    auto ofHost = matching("host_id = ?", {SqlValue(hostId)});
    for (const auto& row : co_await store.select(table, std::move(ofHost))) {
      stored.emplace(row.projectPath, row.lastActivityMs);
    }
    bool changed = false;
    for (const auto& [path, time] : stored) {
      if (latest.count(path) != 0) continue;
      auto gone = matching("host_id = ? AND project_path = ?", {SqlValue(hostId), SqlValue(path)});
      co_await store.deleteWhere(table, std::move(gone));
      changed = true;
    }
    for (const auto& [path, time] : latest) {
      auto found = stored.find(path);
      // Any different time is stored, an earlier one too.
      if (found != stored.end() && found->second == time) continue;
      auto row = HostProjectActivitiesCompanion::insert(hostId, path, time);
      co_await store.insert(table, row, InsertMode::insertOrUpdate);
      changed = true;
    }
    // Runs even when no row changed, and may clear a stored error without affecting the answer.
    // Recording 8 here also makes a catalog refresh at 7 stale, while one at 8 is still accepted.
    co_await catalog.recordHostCatalogRevision(hostId, revision);
    co_return changed;
  };
  co_return co_await store.transaction(std::move(replace));
}

Stream<std::vector<HostProjectActivityRow>> HostProjectActivityQueries::watchHostProjectActivities() {
  Query all;
  // Covers all hosts, so host and path settle the order of equal times.
  all.orderBy = "last_activity_ms DESC, host_id ASC, project_path ASC";
  auto rows = database().store().watch(database().hostProjectActivities(), std::move(all), true);
  return afterReady(database().ready(), std::move(rows));
}

Stream<std::optional<HostProjectActivityRow>> HostProjectActivityQueries::watchHostProjectActivity(
    std::string hostId, std::string projectPath) {
  auto key = matching("host_id = ? AND project_path = ?", {SqlValue(std::move(hostId)), SqlValue(std::move(projectPath))});
  auto rows = database().store().watch(database().hostProjectActivities(), std::move(key), true);
  auto row = rows.map([](const std::vector<HostProjectActivityRow>& found) { return firstRow(found); });
  return afterReady(database().ready(), std::move(row));
}

}  // namespace vessa
