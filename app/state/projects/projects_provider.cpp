/*
 * Provides the project lists as streams from the database and the notifier that changes them.
 * Writes go to the database and not to a list held here; the watched queries bring the result back
 * to readers. The lists follow the read scope's profile, while changes need the profile of the
 * project scope and fail as long as there is none.
 */
#include "state/projects/projects_provider.h"

#include <utility>

#include "core/base/errors.h"
#include "core/async/stream.h"
#include "database/app_database.h"
#include "domain/projects/project_rules.h"
#include "state/app_core/core_providers.h"
#include "state/auth/account_scope_suspended.h"
#include "state/auth/project_scope.h"
#include "state/device_keys/device_key_providers.h"
#include "state/semantic_keys/sealed_project_hydration.h"
#include "state/session_refresh/session_refresh_status.h"

namespace vessa {

Stream<std::vector<ProjectConfig>> watchScopedProjects(Ref ref) {
  // Watched, so that a sign-in, a sign-out or a change of account builds the stream anew.
  const auto profile = ref.watch(projectReadScopeProfileIdProvider);
  if (!*profile) {
    // After a sign-out the list is empty at once. While the account still
    // loads it stays loading instead: readers that wait for the first list
    // would take an empty one for a profile without projects.
    if (*ref.watch(accountScopeSuspendedProvider)) return Stream<std::vector<ProjectConfig>>::fromValues({{}});
    // Nothing is ever added to this controller, so no list arrives from it; the stream is replaced
    // when a watched value changes.
    return StreamController<std::vector<ProjectConfig>>().stream();
  }
  auto database = ref.watch(databaseProvider);
  // Sealed rows are opened only when the profile being read is also the project scope's own. This
  // is read and not watched, so a change of that scope alone does not restart the list.
  if (*ref.read(projectScopeProfileIdProvider) == *profile) {
    auto keys = ref.read(semanticKeyCacheProvider);
    // Holds its own copy of `keys`, because the spawned task can go on after this function has
    // returned.
    SemanticKeyReader readKey = [keys](std::string machineId) { return keys->read(std::move(machineId)); };
    // A row that does not open keeps its empty name and path until a later
    // run; the list does not wait for it.
    spawn(hydrateLockedSealedProjects(database, **profile, std::move(readKey)), "projects: hydration");
  }
  // The stream reads the database's tables: keep it while it delivers.
  return database->watchProjects(**profile).map([database](const std::vector<ProjectConfig>& projects) {
    return projects;
  });
}

Stream<std::vector<ProjectConfig>> watchHostProjectEntities(Ref ref) {
  auto database = ref.watch(databaseProvider);
  // The capture is there to keep the database alive as long as the stream, as in
  // watchScopedProjects.
  return database->watchHostProjectEntities().map([database](const std::vector<Project>& rows) {
    std::vector<ProjectConfig> projects;
    projects.reserve(rows.size());
    for (const Project& row : rows) {
      // The store only holds names this program wrote; another one is a bug
      // worth seeing rather than a project shown without its layout.
      if (row.localRazuLayout && !valueByName<RazuLayoutMode>(*row.localRazuLayout)) {
        // One such row fails the whole list, not just its own entry.
        throw ArgumentError("unknown razu layout " + *row.localRazuLayout);
      }
      projects.push_back(ProjectQueries::toProjectConfig(row));
    }
    return projects;
  });
}

// Also serves as a guard: methods that drop the result call it first so that they fail before
// touching the database while no profile is known.
std::string ProjectsNotifier::profileId() const {
  const auto profile = ref_.read(projectScopeProfileIdProvider);
  if (!*profile) throw StateError("Account is still loading");
  return **profile;
}

Task<ProjectConfig> ProjectsNotifier::upsert(ProjectConfig config) {
  const std::string profile = profileId();
  auto database = ref_.read(databaseProvider);
  // The last argument is false for the profile id "local" and true for all others.
  co_return co_await database->upsertProject(std::move(config), profile, profile != "local");
}

Task<void> ProjectsNotifier::remove(std::string projectId) {
  (void)profileId();
  auto statuses = ref_.read(sessionRefreshStatusProvider.notifier());
  // Waits for the first list if it is still loading. The key is looked up before the delete, as
  // the project may be gone from the list afterwards.
  const std::vector<ProjectConfig> projects = co_await ref_.read(projectsProvider.future());
  std::optional<ProjectKey> key;
  for (const ProjectConfig& project : projects) {
    if (project.id == projectId) {
      key = ProjectKey{project.hostId, project.path};
      break;
    }
  }
  auto database = ref_.read(databaseProvider);
  // Runs even when the id was not in the list; there is then no status to clear.
  co_await database->softDeleteProject(std::move(projectId));
  // Comes last, so a delete that throws leaves the refresh status as it was.
  if (key) statuses->clear(*key);
}

Task<void> ProjectsNotifier::setPinRank(std::string projectId, std::optional<double> rank) {
  (void)profileId();
  auto database = ref_.read(databaseProvider);
  co_await database->setProjectPinRank(std::move(projectId), rank);
}

Task<void> ProjectsNotifier::setGeneralSlot(std::string projectId) {
  const std::string profile = profileId();
  auto database = ref_.read(databaseProvider);
  co_await database->setGeneralSlot(profile, std::move(projectId));
}

// The slot is given up by clearing the same rank that an ordinary pin uses.
Task<void> ProjectsNotifier::clearGeneralSlot(std::string projectId) {
  co_await setPinRank(std::move(projectId), std::nullopt);
}

Task<void> ProjectsNotifier::setRazuLayout(std::string projectId) {
  (void)profileId();
  auto database = ref_.read(databaseProvider);
  // The layout is stored by its name, not as a number.
  co_await database->setProjectRazuLayout(std::move(projectId), std::string(valueName(RazuLayoutMode::both)));
}

// Goes by the rank in the `project` passed in, not by a fresh read: a caller with an outdated copy
// repeats the earlier change instead of reversing it.
Task<void> ProjectsNotifier::toggleProjectPin(ProjectConfig project) {
  if (project.pinRank) {
    co_await setPinRank(std::move(project.id), std::nullopt);
    co_return;
  }
  // Points into the provider's current value, so it is used up before the co_await below, during
  // which the list may be replaced. While no list has loaded, the rank is worked out from an empty
  // one.
  const auto* projects = ref_.read(projectsProvider).valueOrNull();
  const double rank =
      project_rules::nextPinRank(projects ? std::span<const ProjectConfig>(*projects) : std::span<const ProjectConfig>());
  co_await setPinRank(std::move(project.id), rank);
}

// As with the pin, the rank in the copy passed in decides the direction.
Task<void> ProjectsNotifier::toggleGeneralSlot(ProjectConfig project) {
  if (project.pinRank) {
    co_await clearGeneralSlot(std::move(project.id));
  } else {
    co_await setGeneralSlot(std::move(project.id));
  }
}

const StreamProvider<std::vector<ProjectConfig>> projectsProvider("projects", watchScopedProjects);
const StreamProvider<std::vector<ProjectConfig>> hostProjectEntitiesProvider("hostProjectEntities",
                                                                                     watchHostProjectEntities);
// The notifier keeps the Ref and reads profile and database at each call, so it need not be
// rebuilt when they change.
const Provider<ProjectsNotifier> projectsNotifierProvider(
    "projectsNotifier", [](Ref ref) { return std::make_shared<ProjectsNotifier>(ref); });

}  // namespace vessa
