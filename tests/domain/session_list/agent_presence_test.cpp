/*
 * Checks which presence an agent session shows when its host, pane, open prompt, runtime status
 * and catalog activity point to different answers. One parameterized test passes each row of a
 * table to the resolver at a fixed time and compares the whole result. A row names only what
 * differs from a healthy default, so its fields show which rule it is about. Several rows meet the
 * conditions of two rules at once and thereby fix the order of the rules.
 */
#include "domain/session_list/agent_presence.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Kind = AgentPresenceKind;

// The fraction of 0.6 seconds is needed to show that the start of a working turn is cut to a whole
// second.
const Instant kNow = *Instant::parseIso8601("2026-03-02T12:00:07.600Z");
// Lies well before the activity times used below, so a result shows whether the anchor or the
// activity time was taken.
const Instant kAnchor = *Instant::parseIso8601("2026-03-02T11:50:00Z");

// The defaults describe a connected host, a pane read two seconds ago, a running agent, no open
// menu and no turn read from the pane.
struct PresenceCase {
  const char* name;
  SessionActivity activity;
  bool connected = true;
  bool hasPromptMenu = false;
  std::optional<Instant> lastObservedAt = kNow - seconds(2);
  AgentRuntimeStatus runtime = AgentRuntimeStatus::running;
  std::optional<AgentTurnState> turn;
  AgentPresence expected;
};

// GoogleTest finds this by argument lookup and prints the case name in its messages instead of the
// bytes of the struct.
void PrintTo(const PresenceCase& value, std::ostream* out) { *out << value.name; }

// Without a duration the start cannot be counted back from now and has to come from the catalog's
// anchor.
AgentTurnState working(std::optional<ChatDuration> elapsed) {
  return {.elapsed = elapsed, .phase = AgentTurnPhase::working, .activity = "Pondering"};
}
const AgentTurnState kIdleTurn{.doneText = "with the refactor", .phase = AgentTurnPhase::idle};

// The activity is 20 seconds old but its anchor is older, and activeSince is expected to be the
// anchor.
SessionActivity catalogWorking() {
  return {.state = SessionActivityState::working, .at = kNow - seconds(20), .reason = "Running tools",
          .anchorAt = kAnchor};
}
// Only the age varies, so cases built with this differ in nothing but the side of the ten second
// limit they fall on.
SessionActivity queuedAgo(ChatDuration ago) {
  return {.state = SessionActivityState::working, .at = kNow - ago, .reason = "Queuing", .anchorAt = kAnchor};
}

class PresenceTable : public ::testing::TestWithParam<PresenceCase> {};

// A lost or long unread pane wins over an open menu or a working turn, and an open menu wins over
// a working turn. A stopped runtime also wins over a working turn. Below these, a working turn in
// the pane comes before the catalog, and an idle turn yields to a catalog that queued a moment
// ago.
TEST_P(PresenceTable, the_first_rule_that_applies_decides) {
  const PresenceCase& c = GetParam();
  EXPECT_EQ(resolveAgentPresence(c.activity, c.connected, c.hasPromptMenu, c.lastObservedAt, kNow, c.runtime, c.turn),
            c.expected);
}

// The numbers mark the limits. A pane unread for 44 seconds still counts and one unread for 46
// does not. Queuing 3 seconds ago keeps the session working, but at exactly 10 seconds that is
// over and the idle pane decides. For the turn of 125 seconds, 12:00:07.600 minus 125 seconds is
// 11:58:02.600, cut to 11:58:02. fromLiveTurn is expected only where the pane's turn gave the
// answer, and paneObservedAt only for a disconnected one.
INSTANTIATE_TEST_SUITE_P(
    Rules, PresenceTable,
    ::testing::Values(
        PresenceCase{.name = "open_menu_over_a_working_pane",
                     .hasPromptMenu = true,
                     .turn = working(seconds(5)),
                     .expected = {.presenceKind = Kind::needsInput}},
        PresenceCase{.name = "open_menu_on_a_disconnected_host",
                     .connected = false,
                     .hasPromptMenu = true,
                     .expected = {.presenceKind = Kind::disconnected, .paneObservedAt = kNow - seconds(2)}},
        PresenceCase{.name = "pane_unread_for_46_seconds",
                     .lastObservedAt = kNow - seconds(46),
                     .turn = working(seconds(5)),
                     .expected = {.presenceKind = Kind::disconnected, .paneObservedAt = kNow - seconds(46)}},
        PresenceCase{.name = "pane_unread_for_44_seconds_shows_the_catalog",
                     .activity = catalogWorking(),
                     .lastObservedAt = kNow - seconds(44),
                     .expected = {.presenceKind = Kind::working, .activityLabel = "Running tools",
                                  .activeSince = kAnchor}},
        PresenceCase{.name = "stopped_runtime",
                     .runtime = AgentRuntimeStatus::stopped,
                     .turn = working(seconds(5)),
                     .expected = {.presenceKind = Kind::stopped}},
        PresenceCase{.name = "working_turn_starts_on_a_whole_second",
                     .turn = working(seconds(125)),
                     .expected = {.presenceKind = Kind::working, .activityLabel = "Pondering",
                                  .activeSince = *Instant::parseIso8601("2026-03-02T11:58:02Z"),
                                  .fromLiveTurn = true}},
        PresenceCase{.name = "working_turn_without_duration_starts_at_the_anchor",
                     .activity = catalogWorking(),
                     .turn = working(std::nullopt),
                     .expected = {.presenceKind = Kind::working, .activityLabel = "Pondering",
                                  .activeSince = kAnchor, .fromLiveTurn = true}},
        PresenceCase{.name = "idle_pane_while_queued_3_seconds_ago",
                     .activity = queuedAgo(seconds(3)),
                     .turn = kIdleTurn,
                     .expected = {.presenceKind = Kind::working, .activityLabel = "Queuing", .activeSince = kAnchor}},
        PresenceCase{.name = "idle_pane_queued_11_seconds_ago",
                     .activity = queuedAgo(seconds(11)),
                     .turn = kIdleTurn,
                     .expected = {.presenceKind = Kind::idle, .activeSince = kNow - seconds(11),
                                  .doneText = "with the refactor", .fromLiveTurn = true}},
        PresenceCase{.name = "queued_exactly_10_seconds_ago_is_over",
                     .activity = queuedAgo(seconds(10)),
                     .turn = kIdleTurn,
                     .expected = {.presenceKind = Kind::idle, .activeSince = kNow - seconds(10),
                                  .doneText = "with the refactor", .fromLiveTurn = true}},
        PresenceCase{.name = "no_pane_and_a_finished_catalog_turn",
                     .activity = {.at = kNow - seconds(30), .reason = "Done"},
                     .lastObservedAt = std::nullopt,
                     .expected = {.presenceKind = Kind::idle, .activeSince = kNow - seconds(30)}},
        PresenceCase{.name = "no_pane_and_a_failed_catalog_turn_keeps_its_reason",
                     .activity = {.state = SessionActivityState::error, .at = kNow - seconds(30),
                                  .reason = "Rate limited"},
                     .expected = {.presenceKind = Kind::idle, .activityLabel = "Rate limited",
                                  .activeSince = kNow - seconds(30)}}));

}  // namespace
}  // namespace vessa
