#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/async/stream.h"
#include "core/async/task.h"
#include "database/tables/virtual_display_preferences.h"

namespace vessa {

class AppDatabase;

// Each host's remote display choice: mode, display, application and aspect.
class VirtualDisplayPreferenceQueries {
 public:
  // Writes all five columns; waits for readiness.
  Task<void> setVirtualDisplayPreference(std::string hostId, std::string mode, std::optional<std::int64_t> displayId,
                                         std::optional<std::string> bundleId, std::string virtualAspect);
  Stream<std::optional<VirtualDisplayPreference>> watchVirtualDisplayPreference(std::string hostId);

 private:
  friend class AppDatabase;  // the only class that derives from this
  VirtualDisplayPreferenceQueries() = default;
  AppDatabase& database();
};

}  // namespace vessa
