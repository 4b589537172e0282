/*
 * Checks which terminals must give up their attach slot when only the two most recently active ids
 * may keep one. The function gets the present holders and the activity order, newest first, and
 * returns the holders to release.
 */
#include "domain/terminal/terminal_attach_budget.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace vessa {
namespace {

TEST(TerminalAttachBudgetTest, only_the_two_most_recent_terminals_keep_their_slots) {
  struct Case {
    const char* name;
    std::set<std::string> holders;
    std::vector<std::string> activityOrder;
    std::set<std::string> released;
  };
  // The two places go to distinct ids, whether or not they hold a slot: order c, c, a, b keeps c
  // and a. A holder absent from the order, like d in the last row, is released.
  const std::vector<Case> cases = {
      {"a fourth tab activated over three holders", {"a", "b", "c"}, {"d", "c", "b", "a"}, {"a", "b"}},
      {"the two most recent hold slots", {"a", "b", "c"}, {"c", "b", "a"}, {"a"}},
      {"a recent id need not hold a slot to keep one", {"a", "b"}, {"x", "a", "b"}, {"b"}},
      {"a repeated id counts once", {"a", "b", "c"}, {"c", "c", "a", "b"}, {"b"}},
      {"no activity releases every holder", {"a", "b"}, {}, {"a", "b"}},
      {"no holders", {}, {"a", "b", "c"}, {}},
      {"a recent tab without a slot still keeps its place", {"a", "b", "d"}, {"c", "a", "b"}, {"b", "d"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(terminalAttachesToRelease(c.holders, c.activityOrder), c.released) << c.name;
  }
}

}  // namespace
}  // namespace vessa
