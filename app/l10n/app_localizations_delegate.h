#pragma once

#include <memory>

#include "core/async/future.h"
#include "l10n/app_locale.h"
#include "l10n/gen/app_localizations.h"

namespace vessa {

// How the root's localization scope finds and loads the catalogue
// (`AppLocalizations::delegate`).
class AppLocalizationsDelegate {
 public:
  // The language alone decides, read through the replaced codes; script and
  // region choose among a language's tables only when loading.
  bool isSupported(const AppLocale& locale) const;
  // Already complete, so the catalogue is there within the same frame; an
  // unsupported locale throws here rather than failing the future.
  Future<std::shared_ptr<const AppLocalizations>> load(const AppLocale& locale) const;
  // A catalogue once loaded for a locale stays until the locale changes.
  bool shouldReload(const AppLocalizationsDelegate&) const { return false; }
};

}  // namespace vessa
