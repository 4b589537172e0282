/*
 * Runs a table of hidden counts and reveal states through the function that builds the switch's
 * view. The switch is shown when the count is above zero or the reveal is on, and its active state
 * is the reveal itself. The tooltip is the name, a line break and a detail: the hint while
 * revealed, otherwise a sentence about the count.
 */
#include "state/hidden_sessions/hidden_sessions_toggle.h"

#include <gtest/gtest.h>

#include <optional>

#include "support/english_texts.h"

namespace vessa {
namespace {

constexpr char kHint[] =
    "Hidden sessions stay out of the list, out of search and out of notifications. This switch turns itself off "
    "when you restart Vessa Link, or when you come back after a minute away.";

TEST(HiddenSessionsToggleTest, the_switch_is_there_while_something_is_hidden_or_shown) {
  struct Case {
    const char* name;
    // No value means the count is still loading, which reads like zero: the switch stays away
    // unless the reveal is on.
    std::optional<std::int64_t> count;
    bool revealed;
    bool shown;
    std::string detail;
  };
  const Case cases[] = {
      {"the count still loading", std::nullopt, false, false, "Nothing is hidden right now"},
      {"nothing hidden", 0, false, false, "Nothing is hidden right now"},
      {"one hidden", 1, false, true, "1 hidden session"},
      {"several hidden", 3, false, true, "3 hidden sessions"},
      {"shown while the count loads", std::nullopt, true, true, kHint},
      // The last hidden one was unhidden while shown: the switch stays to turn it off.
      {"shown with nothing hidden any more", 0, true, true, kHint},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto view = hiddenSessionsToggleView(c.count, c.revealed, *test::english);
    EXPECT_EQ(view.shown, c.shown);
    EXPECT_EQ(view.active, c.revealed);
    EXPECT_EQ(view.name, "Show hidden sessions");
    EXPECT_EQ(view.tooltip, "Show hidden sessions\n" + c.detail);
  }
}

}  // namespace
}  // namespace vessa
