#pragma once

// Which hosts discovery asks, in which order, and what a host shows while it
// is not asked.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "domain/host_sessions/tmux_session.h"
#include "domain/hosts/host_config.h"
#include "domain/projects/project_config.h"
#include "domain/projects/project_entry.h"

namespace vessa {

// The active host first when it stands later in the list; otherwise the
// list as it is.
std::vector<HostConfig> orderHostsForDiscovery(std::span<const HostConfig> hosts,
                                               const std::optional<std::string>& activeHostId);

// This computer and paired account machines (no address of their own) are
// always asked; a host with its own address only while one of its visible
// projects is in focus, so a saved server is not dialled behind the user's
// back.
bool shouldDiscoverHost(const std::optional<std::string>& focusProjectId, const HostConfig& host,
                        std::span<const ProjectConfig> visibleProjects);

std::vector<ProjectConfig> projectsOfHost(std::span<const ProjectConfig> projects, std::string_view hostId);
// Those with both a name and a path; a sealed row has neither until it opens.
std::vector<ProjectConfig> visibleProjects(std::span<const ProjectConfig> projects);
// True when a row is still sealed, so the host's catalog must be pulled.
bool needsCatalog(std::span<const ProjectConfig> projects);

// Per host in order, its visible projects without sessions.
std::vector<ProjectEntry> offlineDiscoveryEntries(std::span<const HostConfig> hosts,
                                                  std::span<const ProjectConfig> projects);

// The listing's Unsorted entry carries no host; the host's own one does, so
// that its sessions open on the right machine.
std::vector<ProjectEntry> withHostUnsorted(std::vector<ProjectEntry> entries, const std::string& hostId);

// What the store caches for a host: every session, and the project path of
// each session whose project has one (Unsorted's sessions get none).
struct HostTmuxCache {
  std::vector<TmuxSession> sessions;
  std::map<std::string, std::string> projectPaths;

  bool operator==(const HostTmuxCache&) const = default;
};
HostTmuxCache hostTmuxCache(std::span<const ProjectEntry> entries);

}  // namespace vessa
