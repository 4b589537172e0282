#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/base/instant.h"
#include "domain/settings/device_prefs_enums.h"

namespace vessa {

// One project: a directory on one host ("local" for this computer, or rows
// from other devices naming it by its installation id).
struct ProjectConfig {
  std::string id;
  std::string name;
  std::string hostId;
  std::string path;  // absolute, on the host
  // Absent: not pinned. Only a positive rank counts as one a new pin must
  // undercut.
  std::optional<double> pinRank;
  // Device-local; never synced.
  std::optional<RazuLayoutMode> razuLayout;

  bool operator==(const ProjectConfig&) const = default;
};

// The unit of project ordering: a project and its latest agent activity.
struct ProjectListItem {
  ProjectConfig config;
  std::optional<Instant> lastActivity;

  bool operator==(const ProjectListItem&) const = default;
};

// Where sessions that belong to no project of the host are listed. One
// instance for the whole run, so maps keyed by instance find it again.
const std::shared_ptr<const ProjectConfig>& unsortedProjectInstance();
const ProjectConfig& unsortedProject();

}  // namespace vessa
