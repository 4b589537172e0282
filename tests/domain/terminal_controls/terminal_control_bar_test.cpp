/*
 * Checks the calculations behind the terminal's control row: where the row goes for a number of
 * controls and a width, how a drag moves the offset and when it ticks, which agents have an
 * offset, and how one dictation transcript is edited into the next. The transcript test is the one
 * that carries state between calls, by passing the text of the step before back in.
 */
#include "domain/terminal_controls/terminal_control_bar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/agent_cli/agent_kind.h"
#include "domain/terminal/terminal_controls_prefs.h"
#include "domain/terminal_controls/terminal_dictation.h"

namespace vessa {
namespace {

TEST(TerminalControlBarTest, the_row_centres_while_it_leaves_room_and_scrolls_otherwise) {
  struct Case {
    std::size_t controls;
    double available;
    TerminalControlRowPlacement placement;
  };
  // The widths fit 40 for a control and 8 between neighbours: 8 controls take 8 * 40 + 7 * 8 = 376
  // and 9 take 424.
  const std::vector<Case> cases = {
      {8, 600, {376, true}},
      // 376 is not less than 392 - 16.
      {8, 392, {376, false}},
      {8, 392.5, {376, true}},
      {9, 360, {424, false}},
      {1, 100, {40, true}},
      {0, 100, {0, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.controls) + " controls in " + std::to_string(c.available));
    EXPECT_EQ(terminalControlRowPlacement(c.controls, c.available), c.placement);
  }
}

TEST(TerminalControlBarTest, the_offset_drag_stays_within_0_and_320_and_ticks_every_8_pixels) {
  EXPECT_EQ(terminalSinkDragPx(96, 300), 320) << "dragged 300 down from 96";
  EXPECT_EQ(terminalSinkDragPx(96, -200), 0);
  EXPECT_EQ(terminalSinkDragPx(96, 12.5), 108.5);
  struct Tick {
    double px;
    long tick;
  };
  // A tick is the offset divided by 8 and rounded, halves upwards: 3.9 gives 0, 4 gives 1, and 12
  // / 8 = 1.5 gives 2.
  for (const auto& [px, tick] : std::vector<Tick>{{0, 0}, {3.9, 0}, {4, 1}, {11.9, 1}, {12, 2}, {96, 12}, {320, 40}}) {
    EXPECT_EQ(terminalSinkTickOf(px), tick) << px;
  }
}

TEST(TerminalControlBarTest, only_claude_terminals_have_an_offset) {
  EXPECT_EQ(terminalOffsetFamily(AgentKind::claude), TerminalAgentFamily::claude);
  for (const auto agent : {AgentKind::codex, AgentKind::grok, AgentKind::pi, AgentKind::antigravity}) {
    EXPECT_EQ(terminalOffsetFamily(agent), std::nullopt);
  }
  EXPECT_EQ(terminalOffsetFamily(std::nullopt), std::nullopt) << "a plain terminal";
}

TEST(TerminalControlBarTest, each_transcript_deletes_back_to_where_it_parts_from_the_last_and_types_the_rest) {
  struct Step {
    std::string text;
    // Characters to delete from the end first, then the text to type.
    TerminalTranscriptEdit edit;
  };
  // Each step goes from the text of the step before.
  const std::vector<Step> steps = {
      {"hello wor", {0, "hello wor"}},
      {"hello world", {0, "ld"}},
      {"hello, world", {6, ", world"}},
      {"hello, world", {}},
      {"", {12, ""}},
      // A family emoji is one character of several code points: one DEL.
      {"hi 👨‍👩‍👧", {0, "hi 👨‍👩‍👧"}},
      {"hi ", {1, ""}},
      {"e\u0301", {3, "e\u0301"}},
      {"e", {1, "e"}},
  };
  std::string synced;
  for (const auto& step : steps) {
    SCOPED_TRACE("'" + synced + "' to '" + step.text + "'");
    EXPECT_EQ(terminalTranscriptEdit(synced, step.text), step.edit);
    synced = step.text;
  }
}

}  // namespace
}  // namespace vessa
