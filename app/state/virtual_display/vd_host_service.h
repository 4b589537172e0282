#pragma once

// This computer as a display host for as long as the main window exists,
// signed in or not: viewers reach it through an SSH forward to the display
// port of 127.0.0.1.

#include <variant>

#include "core/providers/providers.h"

namespace vessa {

// While alive, the display host service listens on displayPort() and the
// plugin's cover screen and quick access follow the stored display window
// preferences, each change also reaching the viewer.
extern const Provider<const std::monostate> vdHostServiceProvider;

}  // namespace vessa
