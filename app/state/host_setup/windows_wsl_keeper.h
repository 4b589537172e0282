#pragma once

#include <variant>

#include "core/providers.h"

namespace vessa {

// Keeps a Windows computer's WSL distribution running while it hosts; a
// Linux computer has none, so building it does nothing.
inline const Provider<const std::monostate> windowsWslKeeperProvider(
    "windowsWslKeeper", [](Ref) { return std::make_shared<const std::monostate>(); });

}  // namespace vessa
