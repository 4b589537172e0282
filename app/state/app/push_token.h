#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/providers.h"
#include "core/task.h"

namespace vessa {

// The device's push token; none on Linux, which has no push service.
inline const Provider<const std::optional<std::string>> pushTokenProvider("pushToken", [](Ref) {
  return std::make_shared<const std::optional<std::string>>();
});

// Nothing to take back on Linux, where there is no token.
inline Task<void> deletePushToken() { co_return; }

}  // namespace vessa
