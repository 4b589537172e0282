#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/settings/device_prefs_enums.h"
#include "l10n/app_locale.h"
#include "state/theme/theme_providers.h"
#include "theme/app_theme.h"

namespace vessa {

// What the root view shows above every screen, from the watched settings.
struct RootViewState {
  AppTheme theme;
  AppLocale locale;
  // Published to the terminal on every build.
  std::uint32_t terminalForeground = 0;
  std::uint32_t terminalBackground = 0;
  bool operator==(const RootViewState&) const = default;
};

// `platform` is the system's brightness; `systemLocales` its preferred
// locales, most wanted first.
RootViewState resolveRootView(ThemeMode mode, Brightness platform, const SeedPair& seeds,
                              const std::optional<std::string>& appLanguage,
                              const std::vector<AppLocale>& systemLocales);

}  // namespace vessa
