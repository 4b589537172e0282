#pragma once

// A newer build of the app that the user may install.

#include <cstdint>
#include <memory>
#include <optional>

#include "core/providers/providers.h"

namespace vessa {

struct AppUpdateNotice {
  std::int64_t build = 0;

  bool operator==(const AppUpdateNotice&) const = default;
};

// None until the release catalogue offers updates to this app.
extern const Provider<const std::optional<AppUpdateNotice>> appUpdateNoticeProvider;

}  // namespace vessa
