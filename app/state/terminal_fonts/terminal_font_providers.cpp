/*
 * Connects the font engine, the registry and the database, and offers their combined readiness as
 * one future. The registry is built from the data folder, the symbols file and the engine. The
 * family list streams straight from the database, so it does not wait for registration.
 */
#include "state/terminal_fonts/terminal_font_providers.h"

#include "platform/assets.h"
#include "state/app_core/core_providers.h"

namespace vessa {

const Provider<TerminalFontEngine> terminalFontEngineProvider("terminalFontEngine", [](Ref) {
  return std::make_shared<TerminalFontEngine>();
});

const Provider<TerminalFontRegistry> terminalFontRegistryProvider("terminalFontRegistry", [](Ref ref) {
  const auto paths = ref.watch(pathProviderProvider);
  return std::make_shared<TerminalFontRegistry>(paths->applicationSupportDirectory(),
                                                assetsDirectory() / "fonts/nerd_symbols/SymbolsNerdFontMono-Regular.ttf",
                                                ref.watch(terminalFontEngineProvider));
});

const StreamProvider<std::vector<TerminalFontFamilySummary>> terminalFontFamiliesProvider(
    "terminalFontFamilies", [](Ref ref) { return ref.watch(databaseProvider)->watchTerminalFontFamilies(); });

const FutureProvider<bool> terminalFontsReadyProvider(
    "terminalFontsReady",
    [](Ref ref) -> Task<bool> {
      const auto registry = ref.watch(terminalFontRegistryProvider);
      const auto families = registry->ensureLoaded(ref.watch(databaseProvider));
      const auto symbols = registry->ensureNerdSymbolsLoaded();
      // Both loads were started above and overlap. The symbols load swallows its own failure, so
      // an error awaited here comes from the families.
      co_await symbols;
      co_await families;
      co_return true;
    },
    ProviderOptions{.retry = noRetryPolicy});

}  // namespace vessa
