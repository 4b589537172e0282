#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vessa {

// One project: a directory on one host. Equal records are the same project.
struct ProjectConfig {
  std::string id;
  std::string name;
  std::string hostId;
  std::string path;  // absolute, on the host
  std::optional<std::int64_t> pinRank;

  bool operator==(const ProjectConfig&) const = default;
};

// Where sessions that belong to no project of the host are listed.
const ProjectConfig& unsortedProject();

}  // namespace vessa
