#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vessa {

// The shape of a virtual display; fullScreen follows the viewing area.
enum class VdVirtualAspect { threeTwo, sixteenNine, sixteenTen, fourThree, fullScreen };

// Stored names; anything unknown (or nothing) reads as threeTwo.
VdVirtualAspect parseVdVirtualAspect(std::optional<std::string_view> name);
std::string_view vdVirtualAspectName(VdVirtualAspect aspect);
// What the picker shows.
std::string_view vdVirtualAspectLabel(VdVirtualAspect aspect);

struct VdSize {
  std::int64_t w = 0;
  std::int64_t h = 0;
  bool operator==(const VdSize&) const = default;
};

// The size in points a virtual display of the aspect has before a viewport
// is known; its ratio is the aspect's shape. fullScreen borrows threeTwo's.
VdSize vdVirtualAspectDefaultSize(VdVirtualAspect aspect);

// Half the largest area of the aspect's shape inside the viewport (physical
// pixels), so that at scale 2 the host draws about as many pixels as shown.
VdSize vdVirtualDimensions(VdVirtualAspect aspect, std::optional<std::pair<double, double>> viewport);

// Which of a host's screens the display shows: a mirror of a display, one
// application, or a virtual screen of an aspect.
struct VdSourcePreference {
  std::string mode = "mirror";
  std::optional<std::int64_t> displayId;
  std::optional<std::string> bundleId;
  VdVirtualAspect virtualAspect = VdVirtualAspect::threeTwo;

  bool operator==(const VdSourcePreference&) const = default;
};

// The stored columns read as a preference: "virtual" stays, "app" only with
// an application to show, anything else is a mirror.
VdSourcePreference vdSourcePreferenceOf(const std::string& mode, std::optional<std::int64_t> displayId,
                                        std::optional<std::string> bundleId,
                                        std::optional<std::string_view> aspectName);

}  // namespace vessa
