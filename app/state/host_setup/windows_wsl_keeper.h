#pragma once

#include <variant>

#include "core/providers/providers.h"

namespace vessa {

// Keeps a Windows computer's WSL distribution running while it hosts; a
// Linux computer has none, so building it does nothing.
extern const Provider<const std::monostate> windowsWslKeeperProvider;

}  // namespace vessa
