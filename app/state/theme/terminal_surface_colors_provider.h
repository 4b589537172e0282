#pragma once

#include "core/providers/providers.h"
#include "terminal/terminal_surface_colors.h"

namespace vessa {

// The one set of surface colours of the container: the root view publishes
// into it, the terminals and agent launches read it.
extern const Provider<TerminalSurfaceColors> terminalSurfaceColorsProvider;

}  // namespace vessa
