/*
 * Checks how input-method candidates are numbered for display and when a mouse wheel turns the
 * candidate page instead of scrolling the row.
 */
#include "state/terminal/candidate_bar_model.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vessa {
namespace {

TEST(CandidateBarModel, each_candidate_is_shown_after_its_number_from_one) {
  const ImeComposition composition{"nihao", {"你好", "拟好", "ni"}};
  EXPECT_EQ(candidateLabels(composition), (std::vector<std::string>{"1 你好", "2 拟好", "3 ni"}));
  // Typed text without candidates gives no labels but still counts as a composition, unlike the
  // default-constructed one.
  EXPECT_TRUE(candidateLabels(ImeComposition{"n", {}}).empty());
  EXPECT_TRUE(ImeComposition{}.empty());
  EXPECT_FALSE((ImeComposition{"n", {}}).empty());
}

TEST(CandidateBarModel, a_wheel_turned_past_either_end_of_the_row_turns_the_page) {
  struct Case {
    const char* name;
    double position;
    double end;
    double delta;
    // False turns to the next page, true to the previous one, and no value leaves the wheel to
    // scroll the row.
    std::optional<bool> backward;
  };
  // When the row fits, end is 0 and position 0 is both its start and its end, so either direction
  // turns the page; a delta of 0 still turns none.
  const std::vector<Case> cases = {
      {"forward at the end", 120, 120, 1, false},
      {"back at the start", 0, 120, -1, true},
      {"forward inside the row scrolls it", 60, 120, 1, std::nullopt},
      {"back inside the row scrolls it", 60, 120, -1, std::nullopt},
      {"back at the end scrolls it", 120, 120, -1, std::nullopt},
      {"a row that fits: forward", 0, 0, 1, false},
      {"a row that fits: back", 0, 0, -1, true},
      {"no movement", 0, 0, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(candidatePageTurn(c.position, c.end, c.delta), c.backward);
  }
}

}  // namespace
}  // namespace vessa
