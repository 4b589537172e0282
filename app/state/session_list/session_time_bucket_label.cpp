/*
 * Gives each bucket index from 0 to 5 its own localized heading through a single switch.
 */
#include "state/session_list/session_time_bucket_label.h"

#include "l10n/gen/app_localizations.h"

namespace vessa {

std::string sessionTimeBucketLabel(const AppLocalizations& texts, int bucketIndex) {
  switch (bucketIndex) {
    case 0: return std::string(texts.commonInTwoHours());
    case 1: return std::string(texts.commonPastDay());
    case 2: return std::string(texts.commonPastWeek());
    case 3: return std::string(texts.commonPastMonth());
    case 4: return std::string(texts.commonPastMonths());
    case 5: return std::string(texts.commonPastYear());
    // Negative indexes end here too, so -1 reads the same as 6.
    default: return std::string(texts.commonOlder());
  }
}

}  // namespace vessa
