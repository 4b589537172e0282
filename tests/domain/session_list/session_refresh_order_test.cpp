/*
 * Checks the order in which projects are refreshed and how they are cut into batches. Ordering
 * puts projects near the selected one on its host first, then deferred ones, then the rest by
 * activity. Batching takes project keys and an optional selected key, which is moved out into a
 * batch of its own.
 */
#include "domain/session_list/session_refresh_order.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

SessionRefreshCandidate candidate(const std::string& hostId, const std::string& id, std::int64_t activity = 0) {
  return {ProjectKey{hostId, "/p/" + id}, activity, id};
}

// With onlyAdjacent set, keeps just the entries flagged as adjacent, so a test can check the flag
// apart from the overall order.
std::vector<std::string> idsOf(const std::vector<OrderedSessionRefreshCandidate>& ordered, bool onlyAdjacent = false) {
  std::vector<std::string> ids;
  for (const auto& entry : ordered) {
    if (!onlyAdjacent || entry.adjacent) ids.push_back(entry.candidate.projectId);
  }
  return ids;
}

TEST(OrderSessionRefreshCandidates, puts_near_projects_of_the_selected_host_first_then_deferred_then_active) {
  // Navigation order: a b c d e f, "c" selected on host h.
  const std::vector<std::string> order{"a", "b", "c", "d", "e", "f"};
  // Near means at most two places from "c" in the navigation order and on host h. That leaves a, e
  // and c itself, sorted by activity 20, 10, 0, so the selected project gets no lead over its
  // neighbours.
  const std::vector<SessionRefreshCandidate> candidates{
      candidate("h", "f", 900),     // three places away
      candidate("h", "e", 10),      // two places away
      candidate("other", "d", 999), // next to it, but another host
      candidate("h", "c"),
      candidate("h", "a", 20),
      candidate("h", "loose", 50),  // not in the navigation order
      candidate("other", "b", 5),
  };
  const std::map<ProjectKey, int> deferred{{ProjectKey{"other", "/p/b"}, 2}};
  const auto ordered = orderSessionRefreshCandidates(deferred, candidates, order, ProjectKey{"h", "/p/c"}, "c");
  EXPECT_EQ(idsOf(ordered, true), (std::vector<std::string>{"a", "e", "c"}));
  // After the near group, b leads with activity 5 because it is deferred. d, f and loose follow
  // with 999, 900 and 50.
  EXPECT_EQ(idsOf(ordered), (std::vector<std::string>{"a", "e", "c", "b", "d", "f", "loose"}));

  const auto unselected = orderSessionRefreshCandidates(deferred, candidates, order, std::nullopt, std::nullopt);
  // Without a selection nothing is adjacent, so the deferred project moves to the very front.
  EXPECT_TRUE(idsOf(unselected, true).empty());
  EXPECT_EQ(idsOf(unselected).front(), "b");
}

TEST(SessionRefreshBatches, give_the_selected_project_its_own_batch_and_the_rest_three_at_a_time) {
  const ProjectKey selected{"h", "/s"};
  std::vector<ProjectKey> keys;
  for (int i = 0; i < 7; ++i) keys.push_back(ProjectKey{"h", "/p" + std::to_string(i)});
  auto withSelected = keys;
  // Placed in the middle on purpose: the selected key must be pulled out to the front, and the
  // keys around it must close up to keys[0], keys[1], keys[2].
  withSelected.insert(withSelected.begin() + 2, selected);

  const auto batches = sessionRefreshBatches(withSelected, selected, 4);
  // One batch for the selected key, then the seven others as 3 + 3 + 1.
  ASSERT_EQ(batches.size(), 4u);
  EXPECT_EQ(batches[0], std::vector<ProjectKey>{selected});
  EXPECT_EQ(batches[1], (std::vector<ProjectKey>{keys[0], keys[1], keys[2]}));
  EXPECT_EQ(batches[3], std::vector<ProjectKey>{keys[6]});

  const auto unselected = sessionRefreshBatches(keys, std::nullopt, 1);
  ASSERT_EQ(unselected.size(), 3u);
  EXPECT_EQ(unselected[0], (std::vector<ProjectKey>{keys[0], keys[1], keys[2]}));
  EXPECT_TRUE(sessionRefreshBatches({}, std::nullopt, 1).empty());
}

}  // namespace
}  // namespace vessa
