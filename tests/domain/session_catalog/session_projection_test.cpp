/*
 * Checks how tmux sessions are divided between agent sessions that claim them and plain rows, and
 * how a rebuilt list keeps a steady order. The projection takes the listed agent sessions, the
 * tmux sessions and, if given, the names of pending launches. It returns the claimed ones keyed by
 * tmux name and the visible ones with the newest activity first, and a tmux session may end up in
 * neither. The ordering tests run a small entry type through the merge, which reads key, bucket
 * and time through callbacks.
 */
#include "domain/session_catalog/session_projection.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "domain/observation/agent_tmux_routing.h"

namespace vessa {
namespace {

AgentSessionRef claudeSession(const std::string& id) {
  AgentSessionRef ref;
  ref.agent = AgentKind::claude;
  ref.id = id;
  ref.filePath = "/home/u/.claude/projects/app/" + id + ".jsonl";
  return ref;
}

// Without further arguments this is a plain session: a shell in its pane and no binding. A test
// therefore states only what sets its session apart.
TmuxSession tmux(const std::string& name, int activitySeconds, std::optional<TmuxAgentBinding> binding = std::nullopt,
                 std::optional<std::string> paneCommand = "bash") {
  return TmuxSession{.id = "$" + name,
                     .name = name,
                     .activity = Instant::fromSecondsSinceEpoch(activitySeconds),
                     .paneCommand = std::move(paneCommand),
                     .binding = std::move(binding)};
}

// Carries a launch id but no session id, as for a launch whose agent session is not known yet.
TmuxAgentBinding launchedOnly() { return TmuxAgentBinding{.agent = "claude", .launchId = "launch-1"}; }

std::vector<std::string> namesOf(const std::vector<TmuxSession>& sessions) {
  std::vector<std::string> names;
  for (const auto& session : sessions) names.push_back(session.name);
  return names;
}

// The pane command decides: a shell name, even with blanks around it, or no command at all keeps
// the row, while vim hides it.
TEST(ProjectSessionProjection, a_launch_without_a_session_hides_its_tmux_session_only_while_a_program_runs) {
  struct Case {
    const char* name;
    std::optional<std::string> paneCommand;
    bool listed;
  };
  const std::vector<Case> cases = {
      {"login shell", "bash", true},
      {"shell with blanks", " bash ", true},
      {"zsh", "zsh", true},
      {"agent starting", "vim", false},
      {"no pane known", std::nullopt, true},
  };
  for (const auto& c : cases) {
    // No agent sessions are passed, so nothing can claim the tmux session and only the binding and
    // the pane command count.
    const auto projection = buildProjectSessionProjection({}, {tmux("work", 10, launchedOnly(), c.paneCommand)});
    EXPECT_EQ(projection.visible.size(), c.listed ? 1u : 0u) << c.name;
  }
}

TEST(ProjectSessionProjection, sessions_named_for_agents_are_listed_only_when_nothing_owns_them) {
  const auto listed = claudeSession("aaaaaaaa-1111");
  // Names a session that is not in the listed set, so its tmux session can be neither claimed nor
  // shown.
  const auto boundToGone = TmuxAgentBinding{.agent = "claude", .sessionId = "bbbbbbbb-2222"};
  const auto projection = buildProjectSessionProjection(
      {listed}, {
                    tmux("vc-draft-x", 50),                  // a draft is never a session of its own
                    tmux("vc-bbbbbbbb", 40, boundToGone),    // its agent session is not listed
                    tmux("vc-cccccccc", 30),                 // unbound and routed to nobody
                    tmux(agentTmuxSessionName(listed.id), 20, std::nullopt, "claude"),
                    tmux("pending", 10),
                    tmux("build", 60),
                });
  // With a pending launch the same call hides its session as well.
  const auto withPending =
      buildProjectSessionProjection({listed}, {tmux("pending", 10), tmux("build", 60)}, {"pending"});

  // Of the six, the draft and the one bound to an unlisted session appear in neither result, and
  // the one named after the listed id is claimed. The other three follow their activity: 60, 30,
  // 10.
  EXPECT_EQ(namesOf(projection.visible), (std::vector<std::string>{"build", "vc-cccccccc", "pending"}))
      << "newest activity first";
  ASSERT_EQ(projection.claimed.size(), 1u);
  EXPECT_EQ(projection.claimed.begin()->first, agentTmuxSessionName(listed.id));
  EXPECT_EQ(projection.claimed.begin()->second.id, listed.id);
  EXPECT_EQ(namesOf(withPending.visible), (std::vector<std::string>{"build"}));
}

TEST(ProjectSessionProjection, a_session_bound_to_a_listed_agent_is_never_a_plain_row) {
  // Two listed sessions claim one tmux session equally: routing picks no
  // owner, yet the binding names a listed session, so it stays hidden.
  auto first = claudeSession("dddddddd-1");
  auto second = claudeSession("dddddddd-2");
  // The binding below carries this runtime id and neither session's own id, so the match has to go
  // through runtimeId.
  first.runtimeId = "eeeeeeee";
  second.runtimeId = "eeeeeeee";
  const auto binding = TmuxAgentBinding{.agent = "claude", .sessionId = "eeeeeeee"};
  const auto projection = buildProjectSessionProjection({first, second}, {tmux("shared", 5, binding, "claude")});
  EXPECT_TRUE(projection.claimed.empty());
  EXPECT_TRUE(projection.visible.empty());
}

struct Entry {
  std::string key;
  // Lower buckets come first, whatever the times in them.
  int bucket;
  int time;
};

std::vector<std::string> keysOf(const std::vector<Entry>& entries) {
  std::vector<std::string> keys;
  for (const auto& entry : entries) keys.push_back(entry.key);
  return keys;
}

std::vector<Entry> merge(const std::vector<Entry>& previous, const std::vector<Entry>& entries) {
  return mergeStableBucketOrder(
      previous, entries, [](const Entry& e) { return e.key; }, [](const Entry& e) { return e.bucket; },
      [](const Entry& e) { return e.time; });
}

// The previous list matters only when bucket and time are equal. In the first case old has the
// latest time, 100, but bucket 3 puts it last, and b at 9 precedes a at 5 inside bucket 0. Times
// are read from the new entries: second goes from 7 to 8 and so overtakes first. The previous list
// never adds an entry, so gone does not come back.
TEST(StableBucketOrder, orders_by_bucket_then_time_and_breaks_ties_by_the_previous_order) {
  struct Case {
    const char* name;
    std::vector<Entry> previous;
    std::vector<Entry> entries;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"buckets ascending, later time first",
       {},
       {{"old", 3, 100}, {"a", 0, 5}, {"b", 0, 9}, {"mid", 1, 50}},
       {"b", "a", "mid", "old"}},
      {"equal times keep the previous order against the input order",
       {{"y", 0, 7}, {"x", 0, 7}},
       {{"x", 0, 7}, {"y", 0, 7}},
       {"y", "x"}},
      {"a new session that ties follows the known one",
       {{"known", 0, 7}},
       {{"new", 0, 7}, {"known", 0, 7}},
       {"known", "new"}},
      {"new sessions among themselves keep the input order",
       {},
       {{"n1", 0, 7}, {"n2", 0, 7}, {"n3", 0, 7}},
       {"n1", "n2", "n3"}},
      {"a later time wins over the previous place",
       {{"first", 0, 7}, {"second", 0, 7}},
       {{"first", 0, 7}, {"second", 0, 8}},
       {"second", "first"}},
      {"an entry gone from the input is gone from the result",
       {{"gone", 0, 9}, {"kept", 0, 9}},
       {{"kept", 0, 9}},
       {"kept"}},
  };
  for (const auto& c : cases) EXPECT_EQ(keysOf(merge(c.previous, c.entries)), c.expected) << c.name;
}

}  // namespace
}  // namespace vessa
