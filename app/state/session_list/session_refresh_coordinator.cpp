#include "state/session_list/session_refresh_coordinator.h"

#include <optional>
#include <vector>

#include "core/log.h"
#include "state/connection/connection_manager.h"
#include "state/navigation/nav_context.h"
#include "state/projects/projects_provider.h"
#include "state/session_list/agent_session_refresh.h"

namespace vessa {

namespace {

// The project the navigation has open, as a refresh key.
std::optional<ProjectKey> openProjectKey(const std::optional<Profile>& navigation,
                                         const std::vector<ProjectConfig>& projects) {
  if (!navigation || navigation->activeNavItemKind != "project" || !navigation->activeProjectId) return std::nullopt;
  for (const ProjectConfig& project : projects) {
    if (project.id == *navigation->activeProjectId && !project.hostId.empty() && !project.path.empty()) {
      return ProjectKey{project.hostId, project.path};
    }
  }
  return std::nullopt;
}

Task<std::optional<ProjectKey>> openProjectKeyOf(Ref ref) {
  const std::vector<ProjectConfig> projects = co_await currentProjects(ref.container());
  const std::optional<Profile> navigation = co_await valueOnceKnown(ref.container(), activeNavigationStateProvider);
  co_return openProjectKey(navigation, projects);
}

// The result reaches the lists through the shared state and the database.
Task<void> refreshOnce(Ref ref, ProjectKey key, SessionRefreshPriority priority) {
  try {
    (void)co_await (*ref.read(agentSessionRefreshOperationProvider))(key, priority);
  } catch (const AppError& error) {
    logFailure("session list", "refreshing " + key.hostId + ":" + key.path, error.what());
  }
}

Task<void> requestSelectedNowOver(Ref ref) {
  const std::optional<ProjectKey> key = co_await openProjectKeyOf(ref);
  if (key) co_await refreshOnce(ref, *key, SessionRefreshPriority::selected);
}

Task<void> refreshConnectedProjectsOver(Ref ref) {
  const std::vector<ProjectConfig> projects = co_await currentProjects(ref.container());
  const std::optional<ProjectKey> open = co_await openProjectKeyOf(ref);
  const auto connections = ref.read(connectionManagerProvider);
  std::vector<ProjectKey> keys;
  if (open) keys.push_back(*open);
  for (const ProjectConfig& project : projects) {
    const ProjectKey key{project.hostId, project.path};
    if (key != open) keys.push_back(key);
  }
  for (const ProjectKey& key : keys) {
    if (!currentHostHandle(*connections, key.hostId)) continue;
    co_await refreshOnce(ref, key, SessionRefreshPriority::background);
  }
}

}  // namespace

SessionRefreshCoordinator::SessionRefreshCoordinator(Ref ref) : ref_(std::move(ref)) {}

Task<void> SessionRefreshCoordinator::requestSelectedNow() { return requestSelectedNowOver(ref_); }

Task<void> SessionRefreshCoordinator::refreshConnectedProjects() { return refreshConnectedProjectsOver(ref_); }

}  // namespace vessa
