#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/providers/providers.h"
#include "core/async/task.h"

namespace vessa {

// The device's push token; none on Linux, which has no push service.
extern const Provider<const std::optional<std::string>> pushTokenProvider;

// Nothing to take back on Linux, where there is no token.
inline Task<void> deletePushToken() { co_return; }

}  // namespace vessa
