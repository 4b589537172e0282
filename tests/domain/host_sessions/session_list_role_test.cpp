#include "domain/host_sessions/session_list_role.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

TEST(ParseSessionListRole, takes_exact_names_else_the_legacy_flag) {
  struct Case {
    Json stored;
    bool legacyStarred;
    SessionListRole expected;
  };
  const std::vector<Case> cases = {
      {"followUp", false, SessionListRole::followUp}, {"pinned", false, SessionListRole::pinned},
      {"none", true, SessionListRole::none},          {"FollowUp", true, SessionListRole::starred},
      {"FollowUp", false, SessionListRole::none},     {2, true, SessionListRole::starred},
      {Json(), false, SessionListRole::none},
  };
  for (const Case& c : cases) EXPECT_EQ(parseSessionListRole(c.stored, c.legacyStarred), c.expected) << c.stored.dump();
  EXPECT_EQ(toString(SessionListRole::followUp), "SessionListRole.followUp");
}

struct Pinned {
  std::string id;
  std::optional<Instant> lastActive;
};

const Instant kNow = Instant::fromSecondsSinceEpoch(1'797'491'420, true);
Instant daysAgo(int days) { return kNow - std::chrono::hours(24 * days); }

std::vector<std::string> idsOf(const std::vector<Pinned>& items) {
  std::vector<std::string> ids;
  for (const auto& item : items) ids.push_back(item.id);
  return ids;
}

TEST(SplitPinnedForCollapse, shows_at_most_three_active_within_a_week) {
  const auto lastActive = [](const Pinned& item) { return item.lastActive; };
  const std::vector<Pinned> five = {{"a", daysAgo(8)}, {"b", daysAgo(8)}, {"c", daysAgo(1)}, {"d", daysAgo(2)}, {"e", daysAgo(7)}};
  auto split = splitPinnedForCollapse(five, lastActive, kNow);
  EXPECT_EQ(idsOf(split.shown), (std::vector<std::string>{"c", "d", "e"}));
  EXPECT_EQ(idsOf(split.collapsed), (std::vector<std::string>{"a", "b"}));

  const std::vector<Pinned> fourRecent = {{"a", daysAgo(1)}, {"b", std::nullopt}, {"c", kNow + std::chrono::hours(1)},
                                          {"d", daysAgo(3)}, {"e", daysAgo(4)}};
  split = splitPinnedForCollapse(fourRecent, lastActive, kNow);
  EXPECT_EQ(idsOf(split.shown), (std::vector<std::string>{"a", "c", "d"}));
  EXPECT_EQ(idsOf(split.collapsed), (std::vector<std::string>{"b", "e"}));
}

TEST(CapPinnedSessions, keeps_the_ten_newest_with_ties_by_id) {
  std::vector<Pinned> eleven;
  for (int i = 0; i < 9; ++i) eleven.push_back({"n" + std::to_string(i), daysAgo(i)});
  eleven.push_back({"tie-b", daysAgo(20)});
  eleven.push_back({"tie-a", daysAgo(20)});
  const auto capped = capPinnedSessions(
      eleven, [](const Pinned& item) { return *item.lastActive; }, [](const Pinned& item) { return item.id; });
  ASSERT_EQ(capped.size(), 10u);
  EXPECT_EQ(capped.front().id, "n0");
  EXPECT_EQ(capped.back().id, "tie-a");
}

}  // namespace
}  // namespace vessa
