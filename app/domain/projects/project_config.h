#pragma once

#include <optional>
#include <string>

#include "domain/settings/device_prefs_enums.h"

namespace vessa {

// One project: a directory on one host ("local" for this computer). Equal
// records are the same project.
struct ProjectConfig {
  std::string id;
  std::string name;
  std::string hostId;
  std::string path;  // absolute, on the host
  std::optional<double> pinRank;
  std::optional<RazuLayoutMode> razuLayout;

  bool operator==(const ProjectConfig&) const = default;
};

// Where sessions that belong to no project of the host are listed.
const ProjectConfig& unsortedProject();

}  // namespace vessa
