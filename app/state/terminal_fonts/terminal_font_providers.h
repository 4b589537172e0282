#pragma once

#include <vector>

#include "core/providers/providers.h"
#include "database/terminal/terminal_font_queries.h"
#include "state/terminal_fonts/terminal_font_engine.h"
#include "state/terminal_fonts/terminal_font_registry.h"

namespace vessa {

// The engine the registry feeds; the application installs the view
// layer's, which also reaches terminals already on screen.
extern const Provider<TerminalFontEngine> terminalFontEngineProvider;

// The application's one registry: copies in the data folder, the symbols
// font among the assets.
extern const Provider<TerminalFontRegistry> terminalFontRegistryProvider;

// The imported families with their face counts and sizes, by family letter
// case aside, as the database changes.
extern const StreamProvider<std::vector<TerminalFontFamilySummary>> terminalFontFamiliesProvider;

// True once every stored family and the symbols font are registered; its
// first read starts both. A failed load of the families leaves it in error
// (not retried): views then keep the default family.
extern const FutureProvider<bool> terminalFontsReadyProvider;

}  // namespace vessa
