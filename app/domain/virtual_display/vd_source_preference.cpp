#include "domain/virtual_display/vd_source_preference.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace vessa {

namespace {

struct AspectInfo {
  VdVirtualAspect aspect;
  std::string_view name;
  std::string_view label;
  VdSize size;
};

// Sizes a laptop-class screen would have in points at each shape.
constexpr std::array<AspectInfo, 5> kAspects{{
    {VdVirtualAspect::threeTwo, "threeTwo", "3:2", {1440, 960}},
    {VdVirtualAspect::sixteenNine, "sixteenNine", "16:9", {1600, 900}},
    {VdVirtualAspect::sixteenTen, "sixteenTen", "16:10", {1440, 900}},
    {VdVirtualAspect::fourThree, "fourThree", "4:3", {1280, 960}},
    {VdVirtualAspect::fullScreen, "fullScreen", "Full screen", {1440, 960}},
}};

const AspectInfo& infoOf(VdVirtualAspect aspect) {
  return *std::find_if(kAspects.begin(), kAspects.end(), [aspect](const AspectInfo& info) { return info.aspect == aspect; });
}

std::int64_t halfRounded(double side) { return std::max<std::int64_t>(1, std::llround(side / 2)); }

}  // namespace

VdVirtualAspect parseVdVirtualAspect(std::optional<std::string_view> name) {
  if (!name) return VdVirtualAspect::threeTwo;
  for (const auto& info : kAspects) {
    if (info.name == *name) return info.aspect;
  }
  return VdVirtualAspect::threeTwo;
}

std::string_view vdVirtualAspectName(VdVirtualAspect aspect) { return infoOf(aspect).name; }
std::string_view vdVirtualAspectLabel(VdVirtualAspect aspect) { return infoOf(aspect).label; }
VdSize vdVirtualAspectDefaultSize(VdVirtualAspect aspect) { return infoOf(aspect).size; }

VdSize vdVirtualDimensions(VdVirtualAspect aspect, std::optional<std::pair<double, double>> viewport) {
  const VdSize fallback = vdVirtualAspectDefaultSize(aspect);
  if (!viewport || viewport->first <= 0 || viewport->second <= 0) return fallback;
  const auto [width, height] = *viewport;
  const double viewRatio = width / height;
  const double target = aspect == VdVirtualAspect::fullScreen
                            ? viewRatio
                            : static_cast<double>(fallback.w) / static_cast<double>(fallback.h);
  if (target < viewRatio) return {halfRounded(height * target), halfRounded(height)};
  return {halfRounded(width), halfRounded(width / target)};
}

VdSourcePreference vdSourcePreferenceOf(const std::string& mode, std::optional<std::int64_t> displayId,
                                        std::optional<std::string> bundleId,
                                        std::optional<std::string_view> aspectName) {
  VdSourcePreference preference;
  const bool hasApp = bundleId.has_value() && !bundleId->empty();
  if (mode == "virtual") {
    preference.mode = "virtual";
  } else if (mode == "app" && hasApp) {
    preference.mode = "app";
  }
  preference.displayId = displayId;
  preference.bundleId = std::move(bundleId);
  preference.virtualAspect = parseVdVirtualAspect(aspectName);
  return preference;
}

}  // namespace vessa
