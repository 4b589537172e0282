/*
 * Defines the provider that creates the shared surface colours, which start out default
 * constructed.
 */
#include "state/theme/terminal_surface_colors_provider.h"

namespace vessa {

const Provider<TerminalSurfaceColors> terminalSurfaceColorsProvider(
    "terminalSurfaceColors", [](Ref) { return std::make_shared<TerminalSurfaceColors>(); });

}  // namespace vessa
