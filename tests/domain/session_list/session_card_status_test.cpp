/*
 * Turns the known facts about an agent session into what its card shows: a state with a reason,
 * one or two status lines and an icon look. The resolver starts from the stored activity, corrects
 * it with what is known of the terminal, background work, recent sends and live activity, and then
 * picks lines and colours by age. Prompts, the title fallback and the check of an open tab against
 * the session list are tested after that.
 */
#include "domain/session_list/session_card_status.h"

#include <gtest/gtest.h>

#include <functional>

#include "domain/host_sessions/tmux_session_control.h"

namespace vessa {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

const Instant kNow = Instant::fromSecondsSinceEpoch(1'797'491'420, true);

// The idle time is counted back from kNow, which the tests also pass as the current time, so ages
// such as 4m follow exactly from it. The first eight characters of the id give the tmux name
// vc-0a1b2c3d.
AgentSessionRef ref(SessionActivityState state, std::chrono::microseconds idle) {
  AgentSessionRef ref;
  ref.id = "0a1b2c3d-4e5f";
  ref.filePath = "/home/u/.claude/projects/p/0a1b2c3d-4e5f.jsonl";
  ref.activityState = state;
  ref.activityAt = kNow - idle;
  return ref;
}

// Marks presence as known in both cases, so false means the terminal is really gone and not merely
// unseen. The look is 60 seconds old, recent enough for a prompt to count.
AgentSessionRuntimeSnapshot presence(bool present) {
  return {.presenceKnown = true, .present = present, .observedAt = kNow - seconds(60)};
}

// The first line is compared whole, but of the second just the kind, so a case does not pin the
// second line's text or tone.
struct StatusCase {
  const char* name;
  std::function<AgentCardFacts()> facts;
  SessionActivityState state;
  CardReason reason;
  StatusLine first;
  std::optional<StatusLineKind> second;
  CardIconLook icon;
};

// Ages fade replies and errors at different points. A reply is dim at 61 minutes, while an error
// still has its colour after an hour and is dim by two days.
TEST(AgentCardStatus, resolves_what_the_agent_is_doing) {
  // A missing terminal does not stop a working session at once: after 2 idle minutes it still
  // works, after 4 it counts as completed with the reason stopped. The grace time lies between the
  // two.
  const StatusCase cases[] = {
      {"working with its terminal gone for 4 minutes has stopped",
       [] { return AgentCardFacts{.ref = ref(SessionActivityState::working, minutes(4)), .runtime = presence(false)}; },
       SessionActivityState::completed, {.kind = CardReasonKind::stopped},
       {.kind = StatusLineKind::stopped, .tone = StatusTone::dim, .age = "4m"}, std::nullopt,
       {.filter = CardIconFilter::faded}},
      {"working with its terminal gone for 2 minutes still works",
       [] { return AgentCardFacts{.ref = ref(SessionActivityState::working, minutes(2)), .runtime = presence(false)}; },
       SessionActivityState::working, {}, {.kind = StatusLineKind::asked, .tone = StatusTone::onSurface, .age = "2m"},
       std::nullopt, {.rotating = true}},
      {"a login shell in its terminal means the agent left",
       [] {
         // The target is live, but a login shell in it means that the agent has exited, so the
         // shell outweighs the live target.
         return AgentCardFacts{.ref = ref(SessionActivityState::working, minutes(5)), .targetKnown = true,
                               .targetLive = true, .loginShell = true};
       },
       SessionActivityState::completed, {.kind = CardReasonKind::stopped},
       {.kind = StatusLineKind::stopped, .tone = StatusTone::dim, .age = "5m"}, std::nullopt,
       {.filter = CardIconFilter::faded}},
      {"running in the background never stops",
       [] {
         // Three idle hours without a terminal would otherwise count as stopped; the background
         // flag outranks both. The stored reason then takes the first line, in place of an age.
         auto session = ref(SessionActivityState::working, hours(3)).withBackgroundLive(true);
         session.activityReason = "Thinking";
         return AgentCardFacts{.ref = session, .runtime = presence(false)};
       },
       SessionActivityState::working, {.stored = "Thinking"},
       {.kind = StatusLineKind::reason, .tone = StatusTone::primary, .maxLines = 2, .breathing = true,
        .reason = {.stored = "Thinking"}},
       std::nullopt, {.rotating = true}},
      {"a completed session sent to 30 s ago is queuing",
       [] {
         // The send is newer than the completed activity, which turns the state into working with
         // the reason queuing. The first line still counts from the last activity, hence 3m and
         // not 30 seconds.
         return AgentCardFacts{.ref = ref(SessionActivityState::completed, minutes(3)),
                               .sendPulseAt = kNow - seconds(30)};
       },
       SessionActivityState::working, {.kind = CardReasonKind::queuing},
       {.kind = StatusLineKind::asked, .tone = StatusTone::onSurface, .age = "3m"}, StatusLineKind::reason,
       {.rotating = true}},
      {"a completed background session runs in the background",
       [] { return AgentCardFacts{.ref = ref(SessionActivityState::completed, hours(2)).withBackgroundLive(true)}; },
       SessionActivityState::working, {.kind = CardReasonKind::runningBackground},
       {.kind = StatusLineKind::reason, .tone = StatusTone::primary, .maxLines = 2, .breathing = true,
        .reason = {.kind = CardReasonKind::runningBackground}},
       std::nullopt, {.rotating = true}},
      {"background tasks on a live target keep it working",
       [] {
         // The task count keeps a completed session working just because its target is known to be
         // live. The count travels along in the reason, so the line can show it.
         auto session = ref(SessionActivityState::completed, hours(2));
         session.runningTaskCount = 3;
         return AgentCardFacts{.ref = session, .targetKnown = true, .targetLive = true};
       },
       SessionActivityState::working, {.kind = CardReasonKind::backgroundTasks, .taskCount = 3},
       {.kind = StatusLineKind::reason, .tone = StatusTone::primary, .maxLines = 2, .breathing = true,
        .reason = {.kind = CardReasonKind::backgroundTasks, .taskCount = 3}},
       std::nullopt, {.rotating = true}},
      {"background tasks on a dead target do not",
       [] {
         // The same three tasks without a terminal: the count is taken as left over and ignored,
         // and the session shows its reply of 2 hours ago.
         auto session = ref(SessionActivityState::completed, hours(2));
         session.runningTaskCount = 3;
         return AgentCardFacts{.ref = session, .runtime = presence(false)};
       },
       SessionActivityState::completed, {}, {.kind = StatusLineKind::replied, .tone = StatusTone::dim, .age = "2h"},
       std::nullopt, {.filter = CardIconFilter::faded}},
      {"a recent reply shows its preview",
       [] {
         // One minute under the hour: the success tone, the preview and the plain icon go
         // together.
         auto session = ref(SessionActivityState::completed, minutes(59));
         session.replyPreview = "Done: the build passes.";
         return AgentCardFacts{.ref = session};
       },
       SessionActivityState::completed, {}, {.kind = StatusLineKind::replied, .tone = StatusTone::success, .age = "59m"},
       StatusLineKind::replyPreview, {}},
      {"an older reply is dim, faded and without preview",
       [] {
         // Two minutes older, the preview is still stored but no longer shown. Ages are cut to
         // whole units, so 61 minutes reads 1h.
         auto session = ref(SessionActivityState::completed, minutes(61));
         session.replyPreview = "Done: the build passes.";
         return AgentCardFacts{.ref = session};
       },
       SessionActivityState::completed, {}, {.kind = StatusLineKind::replied, .tone = StatusTone::dim, .age = "1h"},
       std::nullopt, {.filter = CardIconFilter::faded}},
      {"an error of an hour ago is in the error colour",
       [] { return AgentCardFacts{.ref = ref(SessionActivityState::error, hours(1))}; },
       SessionActivityState::error, {}, {.kind = StatusLineKind::error, .tone = StatusTone::error, .age = "1h"},
       std::nullopt, {.filter = CardIconFilter::greyscale}},
      {"an error of two days ago is stale",
       [] { return AgentCardFacts{.ref = ref(SessionActivityState::error, hours(48))}; },
       SessionActivityState::error, {}, {.kind = StatusLineKind::error, .tone = StatusTone::dim, .age = "2d"},
       std::nullopt, {.filter = CardIconFilter::faded}},
  };
  for (const auto& c : cases) {
    const AgentCardStatus status = resolveAgentCardStatus(c.facts(), kNow);
    EXPECT_EQ(status.activity.state, c.state) << c.name;
    EXPECT_EQ(status.activity.reason, c.reason) << c.name;
    EXPECT_EQ(status.first, c.first) << c.name;
    // Maps a missing second line to a null kind, so that cases expecting no line use the same
    // comparison.
    EXPECT_EQ(status.second ? std::optional(status.second->kind) : std::nullopt, c.second) << c.name;
    EXPECT_EQ(status.icon, c.icon) << c.name;
  }
}

// A newer live activity wins over the listed one; an older one does not.
TEST(AgentCardStatus, takes_the_later_of_the_listed_and_the_live_activity) {
  // The listed activity is 3 hours old. A live one of 20 seconds ago replaces its state and
  // reason; moved back to 4 hours ago it loses, and the listed completed state returns.
  AgentCardFacts facts{.ref = ref(SessionActivityState::completed, hours(3))};
  facts.liveActivity = SessionActivity{.state = SessionActivityState::working, .at = kNow - seconds(20),
                                       .reason = "Editing files"};
  const auto newer = resolveAgentCardStatus(facts, kNow);
  EXPECT_EQ(newer.activity.state, SessionActivityState::working);
  // Stops the test here if there is no second line, as the next check dereferences it.
  ASSERT_TRUE(newer.second.has_value());
  EXPECT_EQ(newer.second->reason.stored, "Editing files");

  facts.liveActivity->at = kNow - hours(4);
  EXPECT_EQ(resolveAgentCardStatus(facts, kNow).activity.state, SessionActivityState::completed);
}

TEST(AgentCardStatus, shows_a_prompt_only_while_the_host_still_shows_it_unanswered) {
  // The blanks around the question are there to be trimmed when it is shown; the fingerprint
  // further down is taken from this same menu.
  const AgentPromptMenu menu{.question = "  Run the migration?  ", .hookRequestId = "req-1"};
  // Varies just the age of the look at the host. Everything else favours the prompt: the terminal
  // is present, the host is connected and nothing has been answered.
  const auto factsAt = [&](std::chrono::seconds observedAgo) {
    auto runtime = presence(true);
    runtime.observedAt = kNow - observedAgo;
    return AgentCardFacts{.ref = ref(SessionActivityState::working, seconds(30)),
                          .runtime = runtime,
                          .hostConnected = true,
                          .promptMenu = menu};
  };
  const auto shown = resolveAgentCardStatus(factsAt(seconds(60)), kNow);
  ASSERT_TRUE(shown.second.has_value());
  // The prompt takes the second line and marks the icon as well. Unlike the primary reason lines
  // in the cases above, it does not breathe.
  EXPECT_EQ(shown.second->kind, StatusLineKind::needsInput);
  EXPECT_EQ(shown.second->text, "Run the migration?");
  EXPECT_EQ(shown.second->tone, StatusTone::primary);
  EXPECT_FALSE(shown.second->breathing);
  EXPECT_TRUE(shown.icon.needsInput);

  // A look of exactly 90 seconds ago still counts and one of 95 does not. Past that limit the menu
  // may have been answered in the terminal without this side knowing.
  EXPECT_TRUE(agentCardPrompt(factsAt(seconds(90)), kNow).has_value());
  EXPECT_FALSE(agentCardPrompt(factsAt(seconds(95)), kNow).has_value());
  auto offline = factsAt(seconds(60));
  // The look is still fresh, so the lost connection alone is what hides the prompt.
  offline.hostConnected = false;
  EXPECT_FALSE(agentCardPrompt(offline, kNow).has_value());
  auto answered = factsAt(seconds(60));
  // The fingerprint contains req-1, so the same question asked under a new request id has another
  // fingerprint.
  answered.answered = AnsweredPromptSuppression{.answeredAt = kNow, .fingerprint = agentPromptFingerprint(menu)};
  EXPECT_FALSE(agentCardPrompt(answered, kNow).has_value());
  EXPECT_FALSE(resolveAgentCardStatus(answered, kNow).icon.needsInput);
}

TEST(AgentCardTitle, falls_back_to_the_agent_tmux_name) {
  auto titled = ref(SessionActivityState::completed, hours(1));
  // Markup and entities pass through unchanged; the title is plain text, neither decoded nor
  // escaped here.
  titled.title = "<b>x</b> &amp;";
  EXPECT_EQ(agentCardTitle(titled), (AgentCardTitle{.text = "<b>x</b> &amp;"}));

  auto runtime = ref(SessionActivityState::completed, hours(1));
  // A title of blanks counts as none. The fallback prefers the runtime id to the id, and
  // 9f8e7d6c5b4a is cut to eight characters, giving vc-9f8e7d6c.
  runtime.title = "   ";
  runtime.runtimeId = "9f8e7d6c5b4a";
  EXPECT_EQ(agentCardTitle(runtime), (AgentCardTitle{.text = "vc-9f8e7d6c", .fallback = true}));

  auto shortId = ref(SessionActivityState::completed, hours(1));
  // An id shorter than eight characters is used whole, so the cut must not assume a minimum
  // length.
  shortId.id = "ab12c";
  EXPECT_EQ(agentCardTitle(shortId), (AgentCardTitle{.text = "vc-ab12c", .fallback = true}));
}

TEST(OpenTabOutOfStep, reopens_a_tab_whose_terminal_no_longer_matches_the_list) {
  // The command a tab must hold to be attached to the live target. It is built from the same tmux
  // name that the loop passes in, otherwise the first case could not match.
  const std::string attachBuild = attachExistingShellCommand("vc-0a1b2c3d");
  const std::optional<std::string> none;
  struct Case {
    const char* name;
    OpenTabTerminal tab;
    AgentTmuxTargetStatus status;
    std::optional<std::string> ownerId;
    bool outOfStep;
  };
  // A tab holds its attach command and the id of the session that serves it. With a live target
  // the command must be the expected one, and with a dead target there must be none; the owners
  // agree in those cases. With an unknown status the owner decides: s2 differs from s1 and also
  // from no owner, so both reopen the tab.
  const Case cases[] = {
      {"attached to the live target", {attachBuild, "s1"}, AgentTmuxTargetStatus::live, "s1", false},
      {"attached elsewhere than the live target", {"tmux attach -t =other", "s1"}, AgentTmuxTargetStatus::live, "s1",
       true},
      {"not attached while the target lives", {none, none}, AgentTmuxTargetStatus::live, none, true},
      {"still attached to a dead target", {attachBuild, none}, AgentTmuxTargetStatus::dead, none, true},
      {"detached from a dead target", {none, none}, AgentTmuxTargetStatus::dead, none, false},
      {"served by another session's terminal", {none, "s2"}, AgentTmuxTargetStatus::unknown, "s1", true},
      {"the owner is gone from the list", {none, "s2"}, AgentTmuxTargetStatus::unknown, none, true},
      {"nothing known and nothing held", {none, none}, AgentTmuxTargetStatus::unknown, none, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(openTabOutOfStep(c.tab, c.status, "vc-0a1b2c3d", c.ownerId), c.outOfStep) << c.name;
  }
}

}  // namespace
}  // namespace vessa
