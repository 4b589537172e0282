/*
 * Builds an unfiltered live query on the activity table and passes it through `afterReady` with
 * the database's readiness.
 */
#include "database/projects/host_project_activity_queries.h"

#include "database/after_ready.h"
#include "database/app_database.h"

namespace vessa {

Stream<std::vector<HostProjectActivityRow>> watchHostProjectActivities(AppDatabase& database) {
  auto rows = database.store().watch(database.hostProjectActivities());
  return afterReady(database.ready(), std::move(rows));
}

}  // namespace vessa
