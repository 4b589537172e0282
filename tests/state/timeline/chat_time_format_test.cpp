/*
 * Checks the chat's time of day, full timestamp and short date against exact texts in several
 * languages and time zones, and the empty texts given for an unknown time. A ZoneGuard is in place
 * before any formatting, so the results do not depend on the machine's own zone.
 */
#include "state/timeline/chat_time_format.h"

#include <gtest/gtest.h>

#include "l10n/gen/app_localizations.h"
#include "support/zone_guard.h"

namespace vessa {
namespace {

// The expected texts belong to one locale and zone together. From 14:07 UTC in December, Berlin is
// one hour ahead (15:07), Tokyo nine (23:07) and Kiritimati fourteen, which gives 4:07 on the next
// day.
struct TimeCase {
  const char* locale;
  const char* zone;
  const char* timeOfDay;
  const char* fullTimestamp;
  const char* dateLabel;
};

// 2026-12-20 14:07:30 UTC; ICU writes a narrow no-break space before "PM".
const Instant moment = *Instant::parseIso8601("2026-12-20T14:07:30Z");

TEST(ChatTimeFormat, follows_the_language_and_the_local_zone) {
  const TimeCase cases[] = {
      {"en", "UTC", "2:07\u202fPM", "Sunday, December 20, 2026 2:07\u202fPM", "12/20/26"},
      {"de", "Europe/Berlin", "15:07", "Sonntag, 20. Dezember 2026 15:07", "20.12.26"},
      {"ja", "Asia/Tokyo", "23:07", "2026年12月20日日曜日 23:07", "2026/12/20"},
      // Past midnight in the zone: the date moves with the time.
      {"en", "Pacific/Kiritimati", "4:07\u202fAM", "Monday, December 21, 2026 4:07\u202fAM", "12/21/26"},
  };
  for (const auto& row : cases) {
    test::ZoneGuard zone(row.zone);
    auto texts = lookupAppLocalizations(AppLocale{row.locale});
    SCOPED_TRACE(std::string(row.locale) + " " + row.zone);
    EXPECT_EQ(formatChatTimeOfDay(moment, *texts), row.timeOfDay);
    EXPECT_EQ(formatChatFullTimestamp(moment, *texts), row.fullTimestamp);
    EXPECT_EQ(formatChatDateLabel(moment, *texts), row.dateLabel);
  }
}

TEST(ChatTimeFormat, an_unknown_time_of_year_one_or_earlier_gives_empty_texts) {
  test::ZoneGuard zone("UTC");
  auto texts = lookupAppLocalizations(AppLocale{"en"});
  // A date in June shows that the whole of year one counts as unknown, not just its first instant.
  for (const char* iso : {"0001-06-01T10:00:00Z", "0000-01-01T00:00:00Z"}) {
    SCOPED_TRACE(iso);
    auto time = *Instant::parseIso8601(iso);
    EXPECT_EQ(formatChatTimeOfDay(time, *texts), "");
    EXPECT_EQ(formatChatFullTimestamp(time, *texts), "");
    EXPECT_EQ(formatChatDateLabel(time, *texts), "");
  }
  // The first day of year two is already a known time.
  EXPECT_EQ(formatChatDateLabel(*Instant::parseIso8601("0002-01-01T12:00:00Z"), *texts), "1/1/02");
}

}  // namespace
}  // namespace vessa
