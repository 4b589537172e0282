#pragma once

#include <compare>
#include <cstddef>
#include <functional>
#include <string>

#include "core/text/hashing.h"

namespace vessa {

// One project directory on one host: keys the session list of a project
// and every map kept per project.
struct ProjectKey {
  std::string hostId;
  std::string path;

  auto operator<=>(const ProjectKey&) const = default;
  bool operator==(const ProjectKey&) const = default;
  std::size_t hash() const {
    std::size_t seed = std::hash<std::string>()(hostId);
    hashCombine(seed, std::hash<std::string>()(path));
    return seed;
  }
};

}  // namespace vessa
