/*
 * Answers questions about the active project by matching the navigation's project id against the
 * discovered entries. selectedDiscoveredProject does that lookup, and the name, connection,
 * channel and host id build on it. Values are read from the container at the time of the call and
 * nothing is cached, so two calls in a row may see different projects.
 */
#include "state/frame_bars/selected_project_lookups.h"

#include "state/connection/connection_manager.h"
#include "state/discovery/project_discovery.h"
#include "state/navigation/shell_nav.h"
#include "state/projects/projects_provider.h"

namespace vessa {

// The pointer leads into the caller's vector and holds only while that vector is alive and
// unchanged; it is null when no entry matches.
const ProjectConfig* discoveredProject(const std::vector<ProjectEntry>& discovered, const std::string& projectId) {
  for (const auto& entry : discovered) {
    if (entry.project.id == projectId) return &entry.project;
  }
  return nullptr;
}

std::optional<ConnectionChannel> projectChannel(const std::string& hostId) {
  if (hostId == "local") return ConnectionChannel::thisMac;
  return std::nullopt;
}

std::optional<ProjectConfig> selectedDiscoveredProject(ProviderContainer& container) {
  const auto active = container.read(shellNavProvider)->activeProjectId;
  if (!active) return std::nullopt;
  // Kept in a local because entries points at the value it holds.
  const auto discovery = container.read(discoveryProvider);
  const auto* entries = discovery.valueOrNull();
  if (entries == nullptr) return std::nullopt;
  const auto* project = discoveredProject(*entries, *active);
  // Copied out, since the discovery value read above is released on return.
  return project != nullptr ? std::optional(*project) : std::nullopt;
}

std::optional<std::string> selectedProjectName(ProviderContainer& container) {
  const auto project = selectedDiscoveredProject(container);
  return project ? std::optional(project->name) : std::nullopt;
}

std::shared_ptr<HostConnection> selectedProjectConnection(ProviderContainer& container) {
  const auto project = selectedDiscoveredProject(container);
  // Null stands both for no selected project found in discovery and for no connection that peek
  // can give.
  if (!project) return nullptr;
  return container.read(connectionManagerProvider)->peek(project->hostId);
}

std::optional<ConnectionChannel> selectedProjectChannel(ProviderContainer& container) {
  const auto project = selectedDiscoveredProject(container);
  return project ? projectChannel(project->hostId) : std::nullopt;
}

std::optional<std::string> selectedProjectHostId(ProviderContainer& container) {
  if (const auto project = selectedDiscoveredProject(container)) return project->hostId;
  // Discovery may have no value yet or may not list the project, so the active id is looked up in
  // the project list instead. A host id can therefore be found while selectedProjectName still
  // gives none.
  const auto active = container.read(shellNavProvider)->activeProjectId;
  if (!active) return std::nullopt;
  const auto projects = container.read(projectsProvider);
  const auto* list = projects.valueOrNull();
  if (list == nullptr) return std::nullopt;
  for (const auto& project : *list) {
    if (project.id == *active) return project.hostId;
  }
  return std::nullopt;
}

}  // namespace vessa
