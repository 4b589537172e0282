#pragma once

// A newer build of the app that the user may install.

#include <cstdint>
#include <memory>
#include <optional>

#include "core/providers.h"

namespace vessa {

struct AppUpdateNotice {
  std::int64_t build = 0;

  bool operator==(const AppUpdateNotice&) const = default;
};

// None until the release catalogue offers updates to this app.
inline const Provider<const std::optional<AppUpdateNotice>> appUpdateNoticeProvider(
    "appUpdateNotice", [](Ref) { return std::make_shared<const std::optional<AppUpdateNotice>>(); });

}  // namespace vessa
