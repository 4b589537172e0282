#include "state/app/root_view_model.h"

#include "domain/settings/device_prefs.h"
#include "l10n/gen/app_localizations.h"
#include "state/settings/app_language.h"
#include "terminal/terminal_themes.h"

namespace vessa {

RootViewState resolveRootView(ThemeMode mode, Brightness platform, const SeedPair& seeds,
                              const std::optional<std::string>& appLanguage,
                              const std::vector<AppLocale>& systemLocales) {
  RootViewState state;
  bool dark = appBrightnessForThemeMode(mode, platform) == Brightness::dark;
  state.theme = dark ? AppTheme::dark(seeds.dark) : AppTheme::light(seeds.light);
  state.locale = appLocaleFromTag(appLanguage).value_or(appLocaleListResolution(systemLocales, AppLocalizations::supportedLocales()));
  state.terminalForeground = AppTerminalThemes::forBrightness(dark).foreground;
  state.terminalBackground = state.theme.colorScheme.surface;
  return state;
}

}  // namespace vessa
