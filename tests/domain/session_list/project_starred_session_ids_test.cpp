/*
 * Merges a project's starred, follow-up, hidden and pinned lists into one role per session, with
 * agent sessions and tmux sessions looked up separately. The strongest role wins: pinned, then
 * follow-up, then starred, then none. Equality and hash are built so that a change in what the
 * lists hold is noticed while a new pin time or a reordered starred list is not.
 */
#include "domain/session_list/project_starred_session_ids.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vessa {
namespace {

const Instant kAt = Instant::fromSecondsSinceEpoch(1'797'491'420, true);

// The kind comes first here but last in the entry. Both are strings, so swapping them in the
// initialiser would still compile.
PinnedSessionEntry pin(std::string kind, std::string id, int secondsLater = 0) {
  return {kAt + std::chrono::seconds(secondsLater), std::move(id), std::move(kind)};
}

TEST(ProjectStarredSessionIds, a_session_in_several_lists_takes_the_strongest_role) {
  // The id both-follow is starred, marked for follow-up and pinned, and resolves to pinned. The id
  // tmux-pinned-id is starred as an agent but pinned as a tmux session, so its two roles differ.
  const ProjectStarredSessionIds roles({"both-pinned", "both-follow", "only-starred", "tmux-pinned-id"},
                                       {"t-starred", "t-both"},
                                       {.followUpAgentIds = {"both-follow", "only-follow"},
                                        .followUpTmuxNames = {"t-both"},
                                        .hiddenAgentIds = {"only-starred"},
                                        .pinned = {pin("agent", "both-pinned"), pin("tmux", "tmux-pinned-id"),
                                                   pin("agent", "both-follow")}});
  struct Case {
    const char* id;
    SessionListRole agent;
    SessionListRole tmux;
  };
  const std::vector<Case> cases = {
      {"both-pinned", SessionListRole::pinned, SessionListRole::none},
      {"both-follow", SessionListRole::pinned, SessionListRole::none},
      {"only-follow", SessionListRole::followUp, SessionListRole::none},
      // Hidden is checked apart; it takes no role away.
      {"only-starred", SessionListRole::starred, SessionListRole::none},
      // A tmux pin of the same id says nothing of the agent session.
      {"tmux-pinned-id", SessionListRole::starred, SessionListRole::pinned},
      {"t-both", SessionListRole::none, SessionListRole::followUp},
      {"t-starred", SessionListRole::none, SessionListRole::starred},
      {"unknown", SessionListRole::none, SessionListRole::none},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(roles.agentRole(c.id), c.agent) << c.id;
    EXPECT_EQ(roles.tmuxRole(c.id), c.tmux) << c.id;
  }
  // Keeps the order of the pins and leaves out the tmux pin that stands between the two agent
  // pins.
  EXPECT_EQ(roles.pinnedAgentIds(), (std::vector<std::string>{"both-pinned", "both-follow"}));
  EXPECT_FALSE(roles.isPinnedAgent("tmux-pinned-id"));
}

TEST(ProjectStarredSessionIds, equality_and_hash_follow_the_sessions_not_the_pin_times) {
  // The default hidden names match those of base, so a case that omits them differs just in what
  // it passes.
  const auto build = [](std::vector<std::string> starred, std::vector<PinnedSessionEntry> pinned,
                        std::vector<std::string> hiddenTmux = {"h1", "h2"}) {
    return ProjectStarredSessionIds(std::move(starred), {"t1"},
                                    {.hiddenTmuxNames = std::move(hiddenTmux), .pinned = std::move(pinned)});
  };
  const auto base = build({"a", "b", "c"}, {pin("agent", "p1"), pin("tmux", "p2")});
  struct Case {
    const char* name;
    ProjectStarredSessionIds other;
    bool equal;
  };
  // Starred and hidden names compare as sets, so their order is free. Pins compare as a sequence
  // of kind and id: swapping two of them or changing a kind matters, while moving a pin 60 seconds
  // later does not.
  const std::vector<Case> cases = {
      {"the same rows in another order", build({"c", "a", "b"}, {pin("agent", "p1"), pin("tmux", "p2")}, {"h2", "h1"}),
       true},
      {"pinned again later", build({"a", "b", "c"}, {pin("agent", "p1", 60), pin("tmux", "p2", 5)}), true},
      {"pins in another order", build({"a", "b", "c"}, {pin("tmux", "p2"), pin("agent", "p1")}), false},
      {"a pin of the other kind", build({"a", "b", "c"}, {pin("agent", "p1"), pin("agent", "p2")}), false},
      {"one pin fewer", build({"a", "b", "c"}, {pin("agent", "p1")}), false},
      {"one starred fewer", build({"a", "b"}, {pin("agent", "p1"), pin("tmux", "p2")}), false},
      {"another hidden session", build({"a", "b", "c"}, {pin("agent", "p1"), pin("tmux", "p2")}, {"h1"}), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(base == c.other, c.equal) << c.name;
    // Equal values must have equal hashes, but unequal ones may collide, so hashes are not
    // compared for them.
    if (c.equal) {
      EXPECT_EQ(base.hash(), c.other.hash()) << c.name;
    }
  }
  // Lists that hold the same ids under another role are not the same roles.
  EXPECT_NE(ProjectStarredSessionIds({"x"}, {}), ProjectStarredSessionIds({}, {}, {.followUpAgentIds = {"x"}}));
}

}  // namespace
}  // namespace vessa
