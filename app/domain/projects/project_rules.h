#pragma once

// The rules every view and sync path applies to projects: their order, pin
// ranks, names shared across hosts, General directories and which paths a
// project holds. Paths are compared as exact text, letter case counting;
// callers pass normalised paths.

#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "domain/projects/project_config.h"

namespace vessa::project_rules {

// Pinned first. Unpinned by activity (five-minute slots, newest first) then
// lower-case name; pinned the same, except that General projects stand last
// among them, this computer's first, then by host id. Not stable.
std::vector<ProjectListItem> sortProjects(std::vector<ProjectListItem> items);
// -1 when every item is pinned or there is none.
int firstUnpinnedIndex(std::span<const ProjectListItem> sorted);
// Half the smallest positive rank, or 1000 when there is none, so a new pin
// always comes below every existing one.
double nextPinRank(std::span<const double> ranks);
double nextPinRank(std::span<const ProjectConfig> projects);
// Ids of projects whose trimmed lower-case name is used on more than one
// host; a host id equal to `installationId` counts as "local".
std::set<std::string> projectIdsWithNameSharedAcrossHosts(std::span<const ProjectConfig> projects,
                                                          const std::optional<std::string>& installationId);
// The path, normalised, ends in "/VessaLink/General" or "/.vessalink/general".
bool isGeneralProjectPath(std::string_view path);

// The path is the root, or lies under it ("/" holds every absolute path).
bool pathIsWithin(std::string_view path, std::string_view root);
// The directory is within the project and within none of its nested projects,
// so a session in a nested project is listed under that one only.
bool projectOwnsPath(std::string_view cwd, std::string_view projectPath, std::span<const std::string> nested);
// The distinct paths of the host's other projects inside `path`, ascending.
std::vector<std::string> nestedProjectPaths(std::string_view hostId, std::span<const ProjectConfig> projects,
                                            std::string_view path);
std::vector<std::string> nestedProjectPaths(std::span<const std::string> projectPaths, std::string_view path);
// The distinct paths of the host's projects, ascending.
std::vector<std::string> hostProjectPaths(std::string_view hostId, std::span<const ProjectConfig> projects);

}  // namespace vessa::project_rules
