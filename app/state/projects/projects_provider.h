#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/providers/providers.h"
#include "core/async/task.h"
#include "domain/projects/project_config.h"

namespace vessa {

// The live projects of the read scope, oldest first; without a scope, one
// empty list after a sign-out and loading while the account loads. Restarts when the scope or the database changes; for a loaded
// account it also opens the projects whose names are still sealed.
Stream<std::vector<ProjectConfig>> watchScopedProjects(Ref ref);
extern const StreamProvider<std::vector<ProjectConfig>> projectsProvider;

// Every project row of this device, deleted ones included, oldest first.
Stream<std::vector<ProjectConfig>> watchHostProjectEntities(Ref ref);
extern const StreamProvider<std::vector<ProjectConfig>> hostProjectEntitiesProvider;

// The writes of the project list, each under the write scope of the moment.
// Fails with StateError "Account is still loading" while there is none.
class ProjectsNotifier {
 public:
  explicit ProjectsNotifier(Ref ref) : ref_(std::move(ref)) {}

  // Stores the project (a new random id when it has none); an account
  // profile's row is marked for upload. The store's errors propagate.
  Task<ProjectConfig> upsert(ProjectConfig config);
  // Soft-deletes the stored row and forgets the project's refresh status.
  Task<void> remove(std::string projectId);
  Task<void> setPinRank(std::string projectId, std::optional<double> rank);
  // Moves a General project into the one General slot (see
  // ProjectQueries::setGeneralSlot); any other project changes nothing.
  Task<void> setGeneralSlot(std::string projectId);
  Task<void> clearGeneralSlot(std::string projectId);
  // The two-pane layout, the only one stored from now on.
  Task<void> setRazuLayout(std::string projectId);
  // The rail's actions on the project as the user saw it: a pinned one is
  // unpinned, any other pinned below every project of the profile; a General
  // project in the slot leaves it, any other moves in.
  Task<void> toggleProjectPin(ProjectConfig project);
  Task<void> toggleGeneralSlot(ProjectConfig project);

 private:
  std::string profileId() const;
  Ref ref_;
};
extern const Provider<ProjectsNotifier> projectsNotifierProvider;

}  // namespace vessa
