/*
 * Checks how parseAgentTurnPhase reads from pane text whether an agent is working or idle, for how
 * long, and on what. Each table row pairs a pane with the complete expected state, or with nullopt
 * where the text must not be taken for a turn. The duration parser behind such lines also has a
 * test of its own.
 */
#include "domain/observation/agent_turn_phase.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

using std::chrono::seconds;

struct PhaseCase {
  const char* name;
  std::string pane;
  std::optional<AgentTurnState> expected;
};

void PrintTo(const PhaseCase& value, std::ostream* out) { *out << value.name; }

class AgentTurnPhaseTable : public ::testing::TestWithParam<PhaseCase> {};

TEST_P(AgentTurnPhaseTable, reads_the_turn) { EXPECT_EQ(parseAgentTurnPhase(GetParam().pane), GetParam().expected); }

// Arguments are ordered by how often the rows need them, while the braces follow the field order
// of AgentTurnState, so a new field must be placed by that order.
AgentTurnState turn(AgentTurnPhase phase, AgentKind agent, std::optional<ChatDuration> elapsed = std::nullopt,
                    std::optional<std::string> activity = std::nullopt,
                    std::optional<std::string> doneText = std::nullopt) {
  return {std::move(doneText), elapsed, phase, agent, std::move(activity)};
}

using enum AgentTurnPhase;

// Durations are summed into seconds: "1m 12s" is 72. A spinner line without one yields to an
// earlier line that has it, hence 65 seconds and "Reading files". An unreadable duration such as
// "5m and more" still gives idle, just without elapsed time. The codex "Worked for" line counts
// only with a prompt below it, and a grok footer overrules a spinner above it.
INSTANTIATE_TEST_SUITE_P(
    Panes, AgentTurnPhaseTable,
    ::testing::Values(
        PhaseCase{"claude_spinner", "✻ Pondering… (1m 12s · ↑ 3.2k tokens · esc to interrupt)\n\n> \n",
                  turn(working, AgentKind::claude, seconds(72), "Pondering")},
        PhaseCase{"spinner_without_duration_is_passed_over",
                  "✶ Reading files… (1m 5s)\n✻ Thinking… (esc to interrupt)\n",
                  turn(working, AgentKind::claude, seconds(65), "Reading files")},
        PhaseCase{"claude_done", "✻ Worked for 2m 3s · done with the refactor · 4k tokens\n> \n",
                  turn(idle, AgentKind::claude, seconds(123), std::nullopt, "with the refactor")},
        PhaseCase{"claude_done_odd_duration", "✻ Cooked for 5m and more · done x\n",
                  turn(idle, AgentKind::claude, std::nullopt, std::nullopt, "x")},
        PhaseCase{"waiting_for_background_agents", "* Waiting for 2 background agents to finish\n",
                  turn(working, AgentKind::claude, std::nullopt, "Waiting for background agents")},
        PhaseCase{"codex_working", "• Working (45s • esc to interrupt)\n\n› Ask Codex to do anything\n",
                  turn(working, AgentKind::codex, seconds(45), "Working")},
        PhaseCase{"codex_worked_for_with_prompt_below", "─ Worked for 3m 5s ──────\n\n› \n",
                  turn(idle, AgentKind::codex, seconds(185))},
        PhaseCase{"codex_worked_for_without_prompt", "─ Worked for 3m 5s ──────\n", std::nullopt},
        PhaseCase{"grok_footer_vetoes", "✻ Thinking… (5s)\ngrok-4 (high) · 1K / 2K (50%)\n", std::nullopt},
        PhaseCase{"claude_composer_only", "╭──╮\n│ > │\n╰──╯\n  ? for shortcuts\n", turn(idle, AgentKind::claude)}));

// 1h 2m 3s is 3600 + 120 + 3 = 3723. Text after the separator is ignored, but the duration must
// open the text, so "about 5s" gives nothing.
TEST(TurnDuration, hours_minutes_and_seconds_before_the_first_dot) {
  EXPECT_EQ(parseTurnDuration("1h 2m 3s · 9k tokens"), seconds(3723));
  EXPECT_EQ(parseTurnDuration("12s • esc"), seconds(12));
  EXPECT_EQ(parseTurnDuration("about 5s"), std::nullopt);
}

}  // namespace
}  // namespace vessa
