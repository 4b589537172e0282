/*
 * Checks when a launched session counts as reached, which launches stay pending, how long a
 * runtime prompt is shown and when a session error is stale. Routing targets and session refs give
 * the set of live ids; that set, the launches and the refs give the reached launch ids, which then
 * filter the pending rows. Times are measured back from one fixed instant, so the limits can be
 * tested to the microsecond without a clock.
 */
#include "domain/session_list/session_reaching.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "runtime_test_refs.h"

namespace vessa {
namespace {

using std::chrono::microseconds;
using std::chrono::seconds;

const Instant kNow = Instant::fromSecondsSinceEpoch(1'800'000'000, true);

struct Launch {
  std::string launchId;
  AgentKind agent = AgentKind::claude;
  Instant startedAt = kNow;
  std::optional<std::string> agentSessionId;
  std::optional<std::string> tmuxSessionName;
};

// Holds just the status, which is enough for liveTerminalIdsForReaching to read a routing entry.
struct Target {
  AgentTmuxTargetStatus status = AgentTmuxTargetStatus::unknown;
};

TEST(ReachedLaunches, give_up_at_45_s_and_follow_the_listing_and_the_live_terminal) {
  struct Case {
    const char* what;
    Launch launch;
    std::set<std::string> live;
    std::vector<AgentSessionRef> refs;
    bool reached;
  };
  const auto ago = [](microseconds age) { return kNow - age; };
  // Age decides first: at 45 s a launch is reached even with no session id. Before that, a launch
  // without a tmux name, or with an empty one, is reached once a ref with the same id and agent is
  // listed. With a tmux name the listing is not enough, and the id must be in the live set.
  const Case cases[] = {
      {"young, id unknown", {"l", AgentKind::claude, ago(microseconds(44'900'000))}, {}, {}, false},
      {"45 s, whatever else holds", {"l", AgentKind::claude, ago(seconds(45)), std::nullopt, "vc-x"}, {}, {}, true},
      {"listed, no tmux name", {"l", AgentKind::claude, kNow, "s1"}, {}, {test::runtimeRef("s1")}, true},
      {"listed, empty tmux name", {"l", AgentKind::claude, kNow, "s1", ""}, {}, {test::runtimeRef("s1")}, true},
      {"listed under another agent", {"l", AgentKind::claude, kNow, "s1"}, {}, {test::runtimeRef("s1", {}, AgentKind::codex)}, false},
      {"listed with a tmux name, not live", {"l", AgentKind::claude, kNow, "s1", "vc-s1"}, {}, {test::runtimeRef("s1")}, false},
      {"live with a tmux name", {"l", AgentKind::claude, kNow, "s1", "vc-s1"}, {"s1"}, {}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reachedReachingLaunchIds(c.live, kNow, std::vector{c.launch}, c.refs).contains("l"), c.reached) << c.what;
  }
}

TEST(ReachedLaunches, a_session_live_under_its_runtime_id_counts_as_live) {
  // Routing is keyed by session id, yet the live set must also carry the runtime id, because a
  // launch may know its session by that one. s1 therefore adds both s1 and r1, the dead s2 adds
  // nothing, and neither does s3, which has no route.
  std::map<AgentSessionIdentity, Target> routing{
      {{AgentKind::claude, "s1"}, {AgentTmuxTargetStatus::live}},
      {{AgentKind::claude, "s2"}, {AgentTmuxTargetStatus::dead}},
  };
  const std::vector refs{test::runtimeRef("s1", "r1"), test::runtimeRef("s2", "r2"), test::runtimeRef("s3")};
  const auto live = liveTerminalIdsForReaching(routing, refs);
  EXPECT_EQ(live, (std::set<std::string>{"r1", "s1"}));

  const std::vector launches{Launch{"by-runtime", AgentKind::claude, kNow, "r1", "vc-r1"},
                             Launch{"dead", AgentKind::claude, kNow, "r2", "vc-r2"}};
  // No refs are passed, so by-runtime can be reached through r1 in the live set alone.
  EXPECT_EQ(reachedReachingLaunchIds(live, kNow, launches, {}), (std::set<std::string>{"by-runtime"}));
}

TEST(PendingLaunches, a_listed_session_leaves_the_pending_rows_while_its_launch_is_unreached) {
  // The three launches take different ways: "listed" has a tmux name that is not live and stays
  // unreached, "unknown" is 1 s old without an id, and "done" is past 45 s at 50 s.
  const std::vector launches{Launch{"listed", AgentKind::claude, kNow, "s1", "vc-s1"},
                             Launch{"unknown", AgentKind::claude, kNow - seconds(1)},
                             Launch{"done", AgentKind::claude, kNow - seconds(50)}};
  const std::vector refs{test::runtimeRef("s1")};
  const auto reached = reachedReachingLaunchIds({}, kNow, launches, refs);
  EXPECT_EQ(reached, (std::set<std::string>{"done"}));
  // Two filters apply. "done" drops out as reached, and "listed" drops out because its session
  // already appears in the refs, which would otherwise show it twice.
  const auto pending = pendingReachingLaunches(launches, reached, refs);
  // Must stop the test on a wrong size, since the next line reads element 0.
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].launchId, "unknown");
}

TEST(RuntimePromptLease, shows_the_menu_through_90_s_inclusive_while_connected) {
  AgentPromptMenu menu;
  menu.question = "Proceed?";
  menu.options = {{.index = 0, .label = "Yes"}, {.index = 1, .label = "No"}};
  const auto seen = [](microseconds age) {
    return AgentSessionRuntimeSnapshot{.presenceKnown = true, .present = true, .observedAt = kNow - age};
  };
  struct Case {
    const char* what;
    bool connected;
    std::optional<AgentSessionRuntimeSnapshot> runtime;
    std::optional<AnsweredPromptSuppression> suppression;
    bool shown;
  };
  AgentSessionRuntimeSnapshot absent = seen(seconds(1));
  absent.present = false;
  AgentSessionRuntimeSnapshot unseen = seen(seconds(1));
  unseen.observedAt.reset();
  // Each hidden row breaks one condition of the fresh case: the age limit, the connection, the
  // snapshot, the presence or the observation time. A suppression hides the menu only when its
  // fingerprint matches, so an answer to another question leaves this one visible.
  const Case cases[] = {
      {"fresh", true, seen(seconds(1)), std::nullopt, true},
      {"exactly 90 s", true, seen(seconds(90)), std::nullopt, true},
      {"90 s and a microsecond", true, seen(seconds(90) + microseconds(1)), std::nullopt, false},
      {"host not connected", false, seen(seconds(1)), std::nullopt, false},
      {"no snapshot", true, std::nullopt, std::nullopt, false},
      {"not in its pane", true, absent, std::nullopt, false},
      {"no observation time", true, unseen, std::nullopt, false},
      {"answered", true, seen(seconds(1)), AnsweredPromptSuppression{kNow, agentPromptFingerprint(menu)}, false},
      {"another question answered", true, seen(seconds(1)), AnsweredPromptSuppression{kNow, "[]"}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(runtimePromptWithinLease(kNow, c.connected, menu, c.runtime, c.suppression).has_value(), c.shown)
        << c.what;
  }
  EXPECT_FALSE(runtimePromptWithinLease(kNow, true, std::nullopt, seen(seconds(1)), std::nullopt));
}

// Exactly 24 hours is not yet stale, while one microsecond more is. A missing time and a time in
// the future both count as not stale.
TEST(StaleSessionError, is_stale_only_past_24_hours) {
  EXPECT_FALSE(isStaleSessionError(std::nullopt, kNow));
  EXPECT_FALSE(isStaleSessionError(kNow - std::chrono::hours(24), kNow));
  EXPECT_TRUE(isStaleSessionError(kNow - std::chrono::hours(24) - microseconds(1), kNow));
  EXPECT_FALSE(isStaleSessionError(kNow + seconds(5), kNow));
}

}  // namespace
}  // namespace vessa
