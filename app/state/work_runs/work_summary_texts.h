#pragma once

#include "domain/timeline/work_summary.h"

namespace vessa {

class AppLocalizations;

// The catalogue's category labels, nouns and step count; the result holds a
// reference, so the localisations must outlive it.
WorkSummaryTexts workSummaryTextsOf(const AppLocalizations& texts);

}  // namespace vessa
