#pragma once

#include <compare>
#include <cstddef>
#include <functional>
#include <string>

#include "core/text/hashing.h"

namespace vessa {

// One project's part of a host's mirrored session catalog. The same values
// as a ProjectKey, kept apart so the two never key one another's maps.
struct ProjectCatalogKey {
  std::string hostId;
  std::string projectPath;

  auto operator<=>(const ProjectCatalogKey&) const = default;
  bool operator==(const ProjectCatalogKey&) const = default;
  std::size_t hash() const {
    std::size_t seed = std::hash<std::string>()(hostId);
    hashCombine(seed, std::hash<std::string>()(projectPath));
    return seed;
  }
};

}  // namespace vessa
