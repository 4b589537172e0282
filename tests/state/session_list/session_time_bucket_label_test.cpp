/*
 * Checks the heading of each time bucket by its number: 0 to 7 in order, where the last two share
 * "Older", and for three other locales that bucket 0 has the same English text.
 */
#include "state/session_list/session_time_bucket_label.h"

#include <gtest/gtest.h>

#include "l10n/gen/app_localizations.h"

namespace vessa {
namespace {

TEST(SessionTimeBucketLabel, heads_each_bucket) {
  const auto english = lookupAppLocalizations(AppLocale{"en"});
  const std::vector<std::string> headings = {"In 2 hours",    "Past day",  "Past week", "Past month",
                                             "Past 6 months", "Past year", "Older",     "Older"};
  for (std::size_t i = 0; i < headings.size(); ++i) {
    EXPECT_EQ(sessionTimeBucketLabel(*english, static_cast<int>(i)), headings[i]) << i;
  }
  for (const char* locale : {"de", "ja", "pt_BR"}) {
    EXPECT_EQ(sessionTimeBucketLabel(*lookupAppLocalizations(AppLocale{locale}), 0), "In 2 hours") << locale;
  }
}

}  // namespace
}  // namespace vessa
