#include "domain/virtual_display/vd_source_preference.h"

#include <utility>

namespace vessa {

VdSourcePreference vdSourcePreferenceOf(const std::string& mode, std::optional<std::int64_t> displayId,
                                        std::optional<std::string> bundleId, std::string aspect) {
  VdSourcePreference preference;
  const bool hasApp = bundleId.has_value() && !bundleId->empty();
  if (mode == "virtual") {
    preference.mode = "virtual";
  } else if (mode == "app" && hasApp) {
    preference.mode = "app";
  }
  preference.displayId = displayId;
  preference.bundleId = std::move(bundleId);
  if (!aspect.empty()) preference.aspect = std::move(aspect);
  return preference;
}

}  // namespace vessa
