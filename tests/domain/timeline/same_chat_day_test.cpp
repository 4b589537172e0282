#include "domain/timeline/same_chat_day.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vessa {
namespace {

TEST(SameChatDay, compares_the_calendar_day_each_time_names_in_its_own_zone) {
  struct Case {
    std::string a;
    std::string b;
    bool same;
  };
  const std::vector<Case> cases = {
      {"2026-03-04T00:00:00", "2026-03-04T23:59:59", true},
      // One minute apart across midnight.
      {"2026-03-04T23:59:30", "2026-03-05T00:00:30", false},
      {"2026-03-04T12:00:00", "2025-03-04T12:00:00", false},
      {"2026-03-04T12:00:00", "2026-04-04T12:00:00", false},
      // Each read in its own zone: the UTC day, not the moment, counts.
      {"2026-03-04T23:30:00Z", "2026-03-04T00:10:00Z", true},
  };
  for (const auto& c : cases) {
    const auto a = Instant::parseIso8601(c.a);
    const auto b = Instant::parseIso8601(c.b);
    ASSERT_TRUE(a && b) << c.a << " " << c.b;
    EXPECT_EQ(sameChatDay(*a, *b), c.same) << c.a << " / " << c.b;
  }
}

}  // namespace
}  // namespace vessa
