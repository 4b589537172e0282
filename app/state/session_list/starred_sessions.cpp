#include "state/session_list/starred_sessions.h"

#include "database/app_database.h"
#include "state/app/core_providers.h"
#include "state/projects/projects_provider.h"

namespace vessa {

Stream<std::vector<StarredSession>> watchProfileStarredSessions(Ref ref) {
  const auto profile = ref.watch(projectScopeProfileIdProvider);
  if (!*profile) return StreamController<std::vector<StarredSession>>().stream();
  auto database = ref.watch(databaseProvider);
  // The stream reads the database's tables: keep it while it delivers.
  return database->watchStarredSessions(**profile).map(
      [database](const std::vector<StarredSession>& rows) { return rows; });
}

}  // namespace vessa
