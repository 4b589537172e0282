/*
 * Checks how agent sessions are matched to tmux sessions, and what later steps make of that match.
 * resolveAgentTmuxRouting takes the refs, a flag for a complete listing, the tmux sessions and the
 * current time; targetFor then answers per ref, and resolveAgentInjectionTarget turns the answer
 * into a session name to use. The remaining tests cover the names derived from ids and the choice
 * of sessions to capture. All times are offsets from one fixed instant, so results that depend on
 * age do not vary with the clock.
 */
#include "domain/observation/agent_tmux_routing.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

const Instant kNow = Instant::fromSecondsSinceEpoch(1'800'000'000, true);

Instant secondsAgo(int seconds) { return Instant::fromSecondsSinceEpoch(1'800'000'000 - seconds, true); }

// Activity defaults to 60 seconds ago, so refs built without an explicit age tie on it and other
// evidence has to decide.
AgentSessionRef ref(std::string id, std::optional<std::string> runtimeId = std::nullopt, int activityAgo = 60) {
  AgentSessionRef r;
  r.agent = AgentKind::claude;
  r.id = std::move(id);
  r.runtimeId = std::move(runtimeId);
  r.activityAt = secondsAgo(activityAgo);
  return r;
}

// By default the session is 600 seconds old and carries no binding, which leaves its name as the
// only link to a ref. Passing `boundId` ties it to that id whatever its name is.
TmuxSession tmuxSession(std::string name, std::optional<std::string> pane, int createdAgo = 600,
                        std::optional<std::string> boundId = std::nullopt, int activityAgo = 10) {
  TmuxSession s;
  s.name = std::move(name);
  s.paneCommand = std::move(pane);
  s.created = secondsAgo(createdAgo);
  s.activity = secondsAgo(activityAgo);
  if (boundId) s.binding = TmuxAgentBinding{.agent = "claude", .sessionId = boundId};
  return s;
}

struct RoutingCase {
  const char* name;
  std::vector<AgentSessionRef> refs;
  std::vector<TmuxSession> sessions;
  // False means the listing may have missed sessions, so a ref without a match is then expected as
  // unknown instead of dead.
  bool complete = true;
  // Per ref, in order.
  std::vector<AgentTmuxTargetStatus> statuses;
  std::vector<std::optional<std::string>> names;
};

void PrintTo(const RoutingCase& value, std::ostream* out) { *out << value.name; }

class AgentTmuxRoutingTable : public ::testing::TestWithParam<RoutingCase> {};

TEST_P(AgentTmuxRoutingTable, status_and_target_per_session) {
  const RoutingCase& c = GetParam();
  const AgentTmuxRouting routing = resolveAgentTmuxRouting(c.refs, c.complete, c.sessions, kNow);
  // Both expectation lists are indexed by ref, so a row needs one status and one name for each
  // ref, with nullopt where no target is expected.
  for (std::size_t i = 0; i < c.refs.size(); ++i) {
    const AgentTmuxTarget target = routing.targetFor(c.refs[i]);
    EXPECT_EQ(target.status, c.statuses[i]) << "ref " << i;
    EXPECT_EQ(target.targetName, c.names[i]) << "ref " << i;
  }
}

using enum AgentTmuxTargetStatus;
const std::string kId = "1234abcd-0000-4000-8000-000000000001";
const std::string kOther = "9999ffff-0000-4000-8000-000000000002";

// A login shell means the agent has ended, but only once the session has some age: bash is dead at
// 600 seconds and unknown at 30, when the agent may still be starting. Ambiguity gives unknown
// rather than a guess, as when two refs claim one binding or two renamed sessions tie. Against a
// session with the canonical name, an equally bound renamed one wins. A canonical name bound to a
// foreign id is not accepted as a match.
INSTANTIATE_TEST_SUITE_P(
    Listings, AgentTmuxRoutingTable,
    ::testing::Values(
        RoutingCase{"canonical_running", {ref(kId)}, {tmuxSession("vc-1234abcd", "node")}, true, {live},
                    {"vc-1234abcd"}},
        RoutingCase{"login_shell_long_ago", {ref(kId)}, {tmuxSession("vc-1234abcd", "bash", 600)}, true, {dead},
                    {std::nullopt}},
        RoutingCase{"login_shell_just_created", {ref(kId)}, {tmuxSession("vc-1234abcd", "bash", 30)}, true,
                    {unknown}, {std::nullopt}},
        RoutingCase{"no_pane_command", {ref(kId)}, {tmuxSession("vc-1234abcd", std::nullopt)}, true, {unknown},
                    {std::nullopt}},
        RoutingCase{"no_session_complete_listing", {ref(kId)}, {}, true, {dead}, {std::nullopt}},
        RoutingCase{"incomplete_listing_keeps_live", {ref(kId), ref(kOther)}, {tmuxSession("vc-1234abcd", "node")},
                    false, {live, unknown}, {"vc-1234abcd", std::nullopt}},
        RoutingCase{"two_refs_contest_one_binding",
                    {ref(kId, "rt-aaaa"), ref("rt-aaaa", std::nullopt)},
                    {tmuxSession("shared", "node", 600, "rt-aaaa")}, true, {unknown, unknown},
                    {std::nullopt, std::nullopt}},
        RoutingCase{"renamed_beats_canonical_on_a_tie", {ref(kId)},
                    {tmuxSession("vc-1234abcd", "node", 600, kId), tmuxSession("work", "node", 600, kId)}, true,
                    {live}, {"work"}},
        RoutingCase{"full_tie_is_unknown", {ref(kId)},
                    {tmuxSession("a", "node", 600, kId), tmuxSession("b", "node", 600, kId)}, true, {unknown},
                    {std::nullopt}},
        RoutingCase{"canonical_name_taken_by_another", {ref(kId)},
                    {tmuxSession("vc-1234abcd", "node", 600, "feedbeef-1")}, true, {unknown}, {std::nullopt}}));

TEST(AgentTmuxRouting, target_for_an_unrouted_session_is_unknown) {
  const AgentTmuxRouting routing = resolveAgentTmuxRouting({}, true, {}, kNow);
  EXPECT_EQ(routing.targetFor(ref(kId)), AgentTmuxTarget{});
}

TEST(AgentTmuxRouting, injection_goes_to_the_live_name_else_the_canonical_one) {
  const std::vector<AgentSessionRef> refs{ref(kId), ref(kOther)};
  // Only kId has a pane here, through its binding to "renamed". For kOther there is none, so the
  // name is derived from its id: "9999ffff-0000-..." becomes "vc-9999ffff".
  const AgentTmuxRouting routing =
      resolveAgentTmuxRouting(refs, true, {tmuxSession("renamed", "node", 600, kId)}, kNow);
  EXPECT_EQ(resolveAgentInjectionTarget(routing, refs[0]), (AgentInjectionTarget{true, true, "renamed"}));
  EXPECT_EQ(resolveAgentInjectionTarget(routing, refs[1]), (AgentInjectionTarget{false, false, "vc-9999ffff"}));
}

TEST(AgentTmuxRouting, a_session_whose_pane_another_owns_is_routed_through_that_owner) {
  // Both carry one runtime id; the later one claims the pane bound to the earlier.
  const AgentSessionRef earlier = ref(kId, "rt-aaaa", 600);
  // Activity 10 seconds ago against 600 makes this the more recent of the two refs.
  const AgentSessionRef later = ref(kOther, "rt-aaaa", 10);
  const std::vector<AgentSessionRef> refs{earlier, later};
  const AgentTmuxRouting routing = resolveAgentTmuxRouting(refs, true, {tmuxSession("work", "node", 600, kId)}, kNow);
  EXPECT_EQ(routing.targetFor(later), (AgentTmuxTarget{std::nullopt, live, "work"}));
  // The earlier ref loses its own bound pane: it is dead with no target name, and its first field
  // holds the ref that now owns the live pane.
  EXPECT_EQ(routing.targetFor(earlier), (AgentTmuxTarget{later, dead, std::nullopt}));
  // The name comes from the runtime id, not from kId, because a ref that has a runtime id derives
  // its canonical name from it.
  EXPECT_EQ(resolveAgentInjectionTarget(routing, earlier), (AgentInjectionTarget{true, false, "vc-rt-aaaa"}));

  // The same refs and binding with bash in the pane: no live pane is left to own, so the first
  // flag turns false while the name stays the same.
  const AgentTmuxRouting idle = resolveAgentTmuxRouting(refs, true, {tmuxSession("work", "bash", 600, kId)}, kNow);
  EXPECT_EQ(idle.targetFor(earlier).liveTerminalOwner, std::nullopt) << "a login shell is no live pane";
  EXPECT_EQ(resolveAgentInjectionTarget(idle, earlier), (AgentInjectionTarget{false, false, "vc-rt-aaaa"}));
}

TEST(AgentTmuxRouting, a_pane_claimed_through_a_shared_runtime_id_does_not_depend_on_the_order_of_the_refs) {
  // The bound ref listed after its runtime sibling must not be counted twice.
  const AgentSessionRef bound = ref(kId, "rt-aaaa", 600);
  const AgentSessionRef sibling = ref(kOther, "rt-aaaa", 10);
  // Both list orders must give the same owner, so recency decides and not position.
  for (const auto& refs : {std::vector{bound, sibling}, std::vector{sibling, bound}}) {
    const AgentTmuxRouting routing =
        resolveAgentTmuxRouting(refs, true, {tmuxSession("work", "node", 600, kId)}, kNow);
    EXPECT_EQ(routing.targetFor(sibling), (AgentTmuxTarget{std::nullopt, live, "work"}));
    EXPECT_EQ(routing.targetFor(bound), (AgentTmuxTarget{sibling, dead, std::nullopt}));
  }
}

// In a tmux target, ':' and '.' separate session, window and pane, so an id containing them could
// point at something else; they become '_'. Ids are cut to eight characters, which drops "-ffff"
// in the first case, while a shorter id is kept whole.
TEST(AgentTmuxRouting, names_from_ids_cannot_address_windows_or_panes) {
  EXPECT_EQ(agentTmuxSessionName("1234abcd-ffff"), "vc-1234abcd");
  EXPECT_EQ(agentTmuxSessionName("abc"), "vc-abc");
  EXPECT_EQ(agentTmuxSessionName("a:b.c"), "vc-a_b_c");
}

TEST(AgentTmuxRouting, capture_candidates_put_working_sessions_first_and_stop_at_forty) {
  std::vector<AgentSessionRef> refs;
  std::set<std::string> existing;
  for (int i = 0; i < 50; ++i) {
    // Zero padding fills the eight characters a session name keeps. Without it "1-rest" and the
    // others would not reduce to such regular names; here 45 gives "00000045-rest" and
    // "vc-00000045".
    char id[40];
    std::snprintf(id, sizeof id, "%08d-rest", i);
    refs.push_back(ref(id));
    existing.insert(agentTmuxSessionName(id));
  }
  // Placed near the end of the list on purpose: in list order it would fall behind the cut, so
  // finding it first proves that working sessions are moved ahead.
  refs[45].activityState = SessionActivityState::working;
  refs.push_back(ref("deadbeef-gone"));
  // The id passed as third argument ranks after the working session and before the rest, which
  // follow in list order from 00000000. The ref "deadbeef-gone" has no name in `existing`, so it
  // may not become a candidate.
  const auto candidates = buildAgentCaptureCandidates({}, existing, {"00000007-rest"}, refs);
  ASSERT_EQ(candidates.size(), kMaxAgentCaptureCandidates);
  EXPECT_EQ(candidates[0], (CaptureCandidate{"00000045-rest", "vc-00000045"}));
  EXPECT_EQ(candidates[1], (CaptureCandidate{"00000007-rest", "vc-00000007"}));
  EXPECT_EQ(candidates[2], (CaptureCandidate{"00000000-rest", "vc-00000000"}));
  for (const auto& candidate : candidates) EXPECT_NE(candidate.tmuxName, "vc-deadbeef");
}

TEST(AgentTmuxRouting, capture_candidates_follow_bindings_to_renamed_sessions) {
  const AgentSessionRef r = ref(kId, "rt-12345678");
  const std::map<std::string, TmuxAgentBinding> bindings{
      {"renamed", TmuxAgentBinding{.agent = "claude", .sessionId = kId}}};
  // One ref can yield two candidates, its canonical name first and then the session bound to it.
  // The binding holds kId, yet both candidates carry the runtime id. "rt-12345678" is cut to
  // "rt-12345" for the canonical name.
  const auto candidates = buildAgentCaptureCandidates(bindings, {"renamed", "vc-rt-12345"}, {}, {r});
  EXPECT_EQ(candidates, (std::vector<CaptureCandidate>{{"rt-12345678", "vc-rt-12345"}, {"rt-12345678", "renamed"}}));
}

}  // namespace
}  // namespace vessa
