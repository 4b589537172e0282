#pragma once

// The work summary's words as the English catalogue gives them, for tests of
// turns and their work above the domain layer.

#include "l10n/gen/app_localizations.h"
#include "state/work_runs/work_summary_texts.h"

namespace vessa::test {

inline const WorkSummaryTexts& englishWorkSummaryTexts() {
  // The texts point into the catalogue, which must outlive them.
  static const auto english = lookupAppLocalizations(AppLocale{"en"});
  static const WorkSummaryTexts texts = workSummaryTextsOf(*english);
  return texts;
}

}  // namespace vessa::test
