#pragma once

#include <memory>

#include "l10n/gen/app_localizations.h"

namespace vessa::test {

// The English texts the view tests compare with, looked up once per program.
inline const std::shared_ptr<const AppLocalizations> english = lookupAppLocalizations(AppLocale{"en"});

}  // namespace vessa::test
