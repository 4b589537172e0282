#include "state/projects/projects_provider.h"

#include "core/errors.h"
#include "core/stream.h"
#include "database/app_database.h"
#include "domain/projects/project_rules.h"
#include "state/app/core_providers.h"
#include "state/auth/account_scope_suspended.h"
#include "state/auth/auth_providers.h"

namespace vessa {

std::shared_ptr<const std::optional<std::string>> buildProjectScopeProfileId(Ref ref) {
  const bool suspended = *ref.watch(accountScopeSuspendedProvider);
  const auto& user = ref.watch(authUserProvider);
  std::optional<std::string> profile;
  if (!suspended && user.hasValue()) profile = *user.valueOrNull() ? (*user.valueOrNull())->id : "local";
  return std::make_shared<const std::optional<std::string>>(std::move(profile));
}

Stream<std::vector<ProjectConfig>> watchScopedProjects(Ref ref) {
  const auto profile = ref.watch(projectScopeProfileIdProvider);
  if (!*profile) {
    // Never delivers: the list stays loading until a profile is known.
    StreamController<std::vector<ProjectConfig>> silent;
    return silent.stream();
  }
  auto database = ref.watch(databaseProvider);
  // The stream reads the database's tables: keep it while it delivers.
  return database->watchProjects(**profile).map([database](const std::vector<ProjectConfig>& projects) {
    return projects;
  });
}

std::string ProjectsNotifier::profileId() const {
  const auto profile = ref_.read(projectScopeProfileIdProvider);
  if (!*profile) throw StateError("No project profile");
  return **profile;
}

Task<ProjectConfig> ProjectsNotifier::upsert(ProjectConfig config) {
  const std::string profile = profileId();
  auto database = ref_.read(databaseProvider);
  co_return co_await database->upsertProject(std::move(config), profile, profile != "local");
}

Task<void> ProjectsNotifier::setPinRank(std::string projectId, std::optional<double> rank) {
  auto database = ref_.read(databaseProvider);
  co_await database->setProjectPinRank(std::move(projectId), rank);
}

Task<void> ProjectsNotifier::setGeneralSlot(std::string projectId) {
  const std::string profile = profileId();
  auto database = ref_.read(databaseProvider);
  co_await database->setGeneralSlot(profile, std::move(projectId));
}

Task<void> ProjectsNotifier::clearGeneralSlot(std::string projectId) {
  co_await setPinRank(std::move(projectId), std::nullopt);
}

Task<void> ProjectsNotifier::toggleProjectPin(ProjectConfig project) {
  if (project.pinRank) {
    co_await setPinRank(std::move(project.id), std::nullopt);
    co_return;
  }
  const auto* projects = ref_.read(projectsProvider).valueOrNull();
  const double rank =
      project_rules::nextPinRank(projects ? std::span<const ProjectConfig>(*projects) : std::span<const ProjectConfig>());
  co_await setPinRank(std::move(project.id), rank);
}

Task<void> ProjectsNotifier::toggleGeneralSlot(ProjectConfig project) {
  if (project.pinRank) {
    co_await clearGeneralSlot(std::move(project.id));
  } else {
    co_await setGeneralSlot(std::move(project.id));
  }
}

}  // namespace vessa
