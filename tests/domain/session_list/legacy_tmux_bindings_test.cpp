/*
 * Links agent sessions to tmux sessions that carry a legacy name, which is vc- plus the first
 * eight characters of a session's runtime id or id. Backfill writes a binding where the name
 * points to one session, owner selection settles names that several sessions share, and the
 * adoption checks decide which sessions without a terminal are worth looking for and how long to
 * wait between tries.
 */
#include "domain/session_list/legacy_tmux_bindings.h"

#include <gtest/gtest.h>

#include "domain/session_list/runtime_test_refs.h"

namespace vessa {
namespace {

const Instant kNow = Instant::fromSecondsSinceEpoch(1'767'225'600, true);

// The path is fixed to /proj because the tests compare whole bindings; it must equal the project
// path given to the backfill.
TmuxAgentBinding bound(const std::string& agent, const std::string& id, const std::string& runtimeId) {
  return TmuxAgentBinding{.agent = agent, .sessionId = id, .runtimeId = runtimeId, .projectPath = "/proj"};
}

TEST(LegacyTmuxBindingBackfill, binds_each_live_unbound_legacy_name_that_one_session_claims) {
  const std::vector<AgentSessionRef> refs = {
      test::runtimeRef("aaaaaaaa-1"),
      // Runtime id and id share the name: still one session.
      test::runtimeRef("aaaaaaaa-2", "aaaaaaaa-3", AgentKind::codex), test::runtimeRef("bbbbbbbb-1"),
      test::runtimeRef("bbbbbbbb-2"), test::runtimeRef("cccccccc-1"), test::runtimeRef("dddddddd-1"),
      test::runtimeRef("ffffffff-1", "eeeeeeee-rt", AgentKind::codex)};
  // The name vc-cccccccc is live and claimed by one session, yet its existing binding stays
  // untouched, even though it points to another id.
  const std::map<std::string, TmuxAgentBinding> existing = {{"vc-cccccccc", bound("claude", "x", "x")}};
  // vc-zzzzzzzz is live but no session claims it, so it gets no binding. vc-eeeeeeee is reached
  // through a runtime id, while the same session's own id would give vc-ffffffff.
  const TmuxSessionNames live{{"vc-aaaaaaaa", "vc-bbbbbbbb", "vc-cccccccc", "vc-eeeeeeee", "vc-zzzzzzzz"}, true};

  const auto backfill = legacyTmuxBindingBackfill(existing, "/proj", refs, live);
  // vc-aaaaaaaa: two sessions; vc-bbbbbbbb: two; vc-cccccccc: bound already;
  // vc-dddddddd: not live.
  EXPECT_EQ(backfill, (std::map<std::string, TmuxAgentBinding>{
                          {"vc-eeeeeeee", bound("codex", "ffffffff-1", "eeeeeeee-rt")}}));

  // With a single claimant the name that was ambiguous above is bound. The session has no runtime
  // id, so its id fills both fields of the binding.
  EXPECT_EQ(legacyTmuxBindingBackfill(existing, "/proj", {test::runtimeRef("aaaaaaaa-1")}, live),
            (std::map<std::string, TmuxAgentBinding>{{"vc-aaaaaaaa", bound("claude", "aaaaaaaa-1", "aaaaaaaa-1")}}));
  // Claims are counted per session, not per id. Counting ids would find two claims on vc-aaaaaaaa
  // here and bind nothing.
  EXPECT_EQ(legacyTmuxBindingBackfill(existing, "/proj", {test::runtimeRef("aaaaaaaa-2", "aaaaaaaa-3")}, live).size(),
            1u);
}

TEST(SelectLegacyTmuxOwners, gives_each_shared_name_to_the_first_session_in_list_order) {
  // The session ending in -2 stands first here although the id set below names -1 first, which
  // shows that the list decides. The quiet session is not in that set and owns nothing; the last
  // one is matched by its runtime id but recorded under its own id.
  const std::vector<AgentSessionRef> refs = {test::runtimeRef("bbbbbbbb-2"), test::runtimeRef("quiet"),
                                             test::runtimeRef("bbbbbbbb-1"),
                                             test::runtimeRef("hhhhhhhh", "gggggggg-rt")};
  EXPECT_EQ(selectLegacyTmuxOwners({"bbbbbbbb-1", "bbbbbbbb-2", "gggggggg-rt"}, refs),
            (std::map<std::string, std::string>{{"vc-bbbbbbbb", "bbbbbbbb-2"}, {"vc-gggggggg", "hhhhhhhh"}}));
  EXPECT_TRUE(selectLegacyTmuxOwners({}, refs).empty());
}

struct AdoptionCase {
  std::string name;
  AgentSessionRef ref;
  std::set<std::string> present;
  bool adopt = false;

  // GoogleTest finds this by argument-dependent lookup and prints the case name on a failure
  // instead of the raw bytes of the struct.
  friend void PrintTo(const AdoptionCase& c, std::ostream* out) { *out << c.name; }
};

AgentSessionRef codexActive(Duration ago, std::optional<std::string> runtimeId = std::nullopt) {
  auto ref = test::runtimeRef("c0dec0de-1", std::move(runtimeId), AgentKind::codex);
  // The count is subtracted from microseconds, so Duration has to count microseconds as well.
  ref.activityAt = Instant::fromMicrosecondsSinceEpoch(kNow.microsecondsSinceEpoch() - ago.count(), true);
  return ref;
}

class TmuxAdoptionEligibility : public ::testing::TestWithParam<AdoptionCase> {};

TEST_P(TmuxAdoptionEligibility, only_missing_codex_and_claude_sessions_active_within_a_day) {
  // The cases at 23 and 25 hours put the age limit between them. Presence is looked up under both
  // ids, because either may be the one reported as running.
  EXPECT_EQ(needsTmuxAdoption(GetParam().ref, GetParam().present, kNow), GetParam().adopt);
}

// The case names become part of the test names, so they must be unique and use just letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, TmuxAdoptionEligibility,
    ::testing::Values(
        AdoptionCase{"active_23_hours_ago", codexActive(hours(23)), {}, true},
        AdoptionCase{"active_25_hours_ago", codexActive(hours(25)), {}, false},
        AdoptionCase{"present_by_its_runtime_id", codexActive(hours(1), "rt-1"), {"rt-1"}, false},
        AdoptionCase{"present_by_its_id_through_its_binding", codexActive(hours(1), "rt-1"), {"c0dec0de-1"}, false},
        AdoptionCase{"no_activity_time", test::runtimeRef("c0dec0de-1", std::nullopt, AgentKind::codex), {}, false},
        AdoptionCase{"claude", [] { auto ref = codexActive(hours(1)); ref.agent = AgentKind::claude; return ref; }(),
                     {}, true},
        AdoptionCase{"grok_has_its_own", [] { auto ref = codexActive(hours(1)); ref.agent = AgentKind::grok; return ref; }(),
                     {}, false},
        AdoptionCase{"updated_time_stands_in_for_activity",
                     [] {
                       // The time is copied to updatedAt before activityAt is reset; the other way
                       // round would leave the session with no time at all, which is the refused
                       // no_activity_time case.
                       auto ref = codexActive(hours(1));
                       ref.updatedAt = ref.activityAt;
                       ref.activityAt.reset();
                       return ref;
                     }(),
                     {}, true}),
    [](const auto& info) { return info.param.name; });

TEST(CodexAdoptionRetryDelay, follows_each_outcomes_schedule_and_stays_at_its_last_step) {
  // The index into delays is the number of earlier failures. For none, 0 gives 10 s, 1 gives 30 s,
  // 2 gives 60 s and 3 gives 300 s; the repeated values at the end prove that higher counts stay
  // at the last step.
  const struct {
    CodexTmuxAdoptionResult outcome;
    std::vector<int> delays;
  } schedules[] = {{CodexTmuxAdoptionResult::none, {10, 30, 60, 300, 300, 300}},
                   {CodexTmuxAdoptionResult::invalid, {30, 60, 300, 300}},
                   {CodexTmuxAdoptionResult::ambiguous, {300, 300}},
                   {CodexTmuxAdoptionResult::bound, {30, 60, 300}}};
  for (const auto& schedule : schedules) {
    for (std::size_t failures = 0; failures < schedule.delays.size(); ++failures) {
      EXPECT_EQ(codexAdoptionRetryDelay(schedule.outcome, static_cast<int>(failures)),
                seconds(schedule.delays[failures]))
          << toString(schedule.outcome) << " after " << failures << " failures";
    }
  }
}

}  // namespace
}  // namespace vessa
