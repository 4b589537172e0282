#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vessa {

// Which of a host's screens the display shows: a mirror of a display, one
// application, or a virtual screen of an aspect (stored by its name).
struct VdSourcePreference {
  std::string mode = "mirror";
  std::optional<std::int64_t> displayId;
  std::optional<std::string> bundleId;
  std::string aspect = "threeTwo";

  bool operator==(const VdSourcePreference&) const = default;
};

// The stored columns read as a preference: "virtual" stays, "app" only with
// an application to show, anything else is a mirror.
VdSourcePreference vdSourcePreferenceOf(const std::string& mode, std::optional<std::int64_t> displayId,
                                        std::optional<std::string> bundleId, std::string aspect);

}  // namespace vessa
