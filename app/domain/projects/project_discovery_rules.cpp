#include "domain/projects/project_discovery_rules.h"

#include <algorithm>

namespace vessa {

std::vector<HostConfig> orderHostsForDiscovery(std::span<const HostConfig> hosts,
                                               const std::optional<std::string>& activeHostId) {
  std::vector<HostConfig> ordered(hosts.begin(), hosts.end());
  if (!activeHostId) return ordered;
  const auto active = std::ranges::find(ordered, *activeHostId, &HostConfig::id);
  if (active != ordered.end()) std::rotate(ordered.begin(), active, active + 1);
  return ordered;
}

bool shouldDiscoverHost(const std::optional<std::string>& focusProjectId, const HostConfig& host,
                        std::span<const ProjectConfig> visibleProjects) {
  if (host.transport == HostTransport::local || host.address.empty()) return true;
  if (!focusProjectId) return false;
  return std::ranges::any_of(visibleProjects, [&](const ProjectConfig& p) { return p.id == *focusProjectId; });
}

std::vector<ProjectConfig> projectsOfHost(std::span<const ProjectConfig> projects, std::string_view hostId) {
  std::vector<ProjectConfig> own;
  for (const auto& project : projects) {
    if (project.hostId == hostId) own.push_back(project);
  }
  return own;
}

std::vector<ProjectConfig> visibleProjects(std::span<const ProjectConfig> projects) {
  std::vector<ProjectConfig> visible;
  visible.reserve(projects.size());
  for (const auto& project : projects) {
    if (!project.name.empty() && !project.path.empty()) visible.push_back(project);
  }
  return visible;
}

bool needsCatalog(std::span<const ProjectConfig> projects) {
  return std::ranges::any_of(projects, [](const ProjectConfig& p) { return p.name.empty() || p.path.empty(); });
}

std::vector<ProjectEntry> offlineDiscoveryEntries(std::span<const HostConfig> hosts,
                                                  std::span<const ProjectConfig> projects) {
  std::vector<ProjectEntry> entries;
  for (const auto& host : hosts) {
    for (const auto& project : projects) {
      if (project.hostId == host.id && !project.name.empty() && !project.path.empty()) {
        entries.push_back(ProjectEntry{.project = project});
      }
    }
  }
  return entries;
}

std::vector<ProjectEntry> withHostUnsorted(std::vector<ProjectEntry> entries, const std::string& hostId) {
  for (auto& entry : entries) {
    if (entry.project.id != unsortedProject().id) continue;
    entry.project = unsortedProject();
    entry.project.hostId = hostId;
  }
  return entries;
}

HostTmuxCache hostTmuxCache(std::span<const ProjectEntry> entries) {
  HostTmuxCache cache;
  for (const auto& entry : entries) {
    for (const auto& session : entry.sessions) {
      cache.sessions.push_back(session);
      if (!entry.project.path.empty()) cache.projectPaths[session.name] = entry.project.path;
    }
  }
  return cache;
}

}  // namespace vessa
