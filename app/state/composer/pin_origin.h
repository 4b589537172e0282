#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace vessa {

// The dock instance a pinned-path chip opens: one per pin and project.
struct PinOrigin {
  std::string pinId;
  std::string projectId;

  bool operator==(const PinOrigin&) const = default;
  std::size_t hash() const {
    return std::hash<std::string>{}(pinId) * 31 ^ std::hash<std::string>{}(projectId);
  }
  std::string text() const { return "PinOrigin(" + pinId + ", " + projectId + ")"; }
};

}  // namespace vessa
