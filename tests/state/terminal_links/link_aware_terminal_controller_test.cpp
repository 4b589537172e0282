/*
 * Feeds hand-made links, cell positions and pointer events to a LinkAwareTerminalController and
 * checks its answers. Links go in through setLinks() first, because colour lookup, hit testing,
 * hover and presses are all judged against the list set last. The gesture cases are tables of
 * steps replayed in order on a fresh controller, so no case inherits a held pointer from the one
 * before. Each step states what the emulator may see and, on a release, whether a link opens or a
 * plain tap is reported.
 */
#include "state/terminal_links/link_aware_terminal_controller.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "terminal/terminal_model.h"

namespace vessa {
namespace {

constexpr std::uint32_t kLinkColor = 0xFF3B8EEA;

// Row 4: a web address over columns 2..9; row 5: the two rows of one
// hard-wrapped path (5: 70..79, 6: 0..3) and a command at 20..24.
const TerminalLink kAddress{TerminalLinkKind::url, "https://a.example", std::nullopt, {{4, 2, 9}}};
// A span is {row, first column, last column} with both ends inside, so {6, 0, 3} covers four
// cells. Row 6 also carries kCommand, which lets the tests tell two links on one row apart.
const TerminalLink kPath{TerminalLinkKind::path, "src/app.ts", 12, {{5, 70, 79}, {6, 0, 3}}};
const TerminalLink kCommand{TerminalLinkKind::command, "/help", std::nullopt, {{6, 20, 24}}};

// Builds a new vector on each call, so setting the same links twice hands over equal values in
// different storage and equality has to be by value.
std::vector<TerminalLink> screenLinks() { return {kAddress, kPath, kCommand}; }

// Probes span edges from inside and outside: column 9 of row 4 is coloured and column 10 is not,
// because the last column belongs to the span. Rows 3 and 7 hold no link.
TEST(LinkAwareTerminalController, colours_exactly_the_cells_a_span_covers) {
  LinkAwareTerminalController controller;
  ASSERT_TRUE(controller.setLinks(screenLinks(), kLinkColor));
  const struct {
    int row;
    int column;
    bool linked;
  } cases[] = {
      {4, 1, false}, {4, 2, true}, {4, 9, true},  {4, 10, false}, {3, 5, false}, {5, 69, false}, {5, 79, true},
      {6, 0, true},  {6, 3, true}, {6, 4, false}, {6, 19, false}, {6, 20, true}, {6, 24, true},  {7, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "row " << c.row << " column " << c.column);
    EXPECT_EQ(controller.linkColorAt(c.row, c.column), c.linked ? std::optional(kLinkColor) : std::nullopt);
  }
  EXPECT_EQ(controller.spansOnRow(6).size(), 2u) << "spans of both links on the row";
  EXPECT_TRUE(controller.spansOnRow(7).empty());
  // Must stop on a miss, since the next line dereferences the pointer. Cell {6, 1} lies only in
  // the second span of kPath, yet the whole link comes back, its span on row 5 included.
  ASSERT_NE(controller.linkAt(TerminalCellPosition{6, 1}), nullptr);
  EXPECT_EQ(*controller.linkAt(TerminalCellPosition{6, 1}), kPath) << "either row of a wrapped link hits it";
  EXPECT_EQ(controller.linkAt(std::nullopt), nullptr) << "no geometry, no hit";
}

TEST(LinkAwareTerminalController, new_links_replace_the_index_and_equal_ones_change_nothing) {
  LinkAwareTerminalController controller;
  ASSERT_TRUE(controller.setLinks(screenLinks(), kLinkColor));
  EXPECT_FALSE(controller.setLinks(screenLinks(), kLinkColor)) << "nothing to repaint";
  // The links equal those already set, so the true can come only from the colour.
  EXPECT_TRUE(controller.setLinks(screenLinks(), 0xFF0451A5)) << "a new colour repaints";
  EXPECT_EQ(controller.linkColorAt(4, 2), 0xFF0451A5u);

  // Row 4 loses its only span while row 6 keeps one of two, so both a vanished row and a thinned
  // one are checked against leftovers.
  ASSERT_TRUE(controller.setLinks({kCommand}, kLinkColor));
  EXPECT_EQ(controller.linkColorAt(4, 2), std::nullopt) << "the old row's spans are gone";
  EXPECT_EQ(controller.linkColorAt(6, 22), kLinkColor);
  EXPECT_EQ(controller.linkColorAt(6, 1), std::nullopt);

  ASSERT_TRUE(controller.setLinks({}, kLinkColor));
  EXPECT_EQ(controller.linkColorAt(6, 22), std::nullopt);
}

// The returned flag compares links, not cells: moving from {5, 75} to {6, 2} crosses a row but
// stays on kPath, so it returns false.
TEST(LinkAwareTerminalController, hover_reports_only_changes_of_the_link_under_the_pointer) {
  LinkAwareTerminalController controller;
  controller.setLinks(screenLinks(), kLinkColor);
  EXPECT_FALSE(controller.hover(TerminalCellPosition{0, 0})) << "plain text, as before";
  EXPECT_TRUE(controller.hover(TerminalCellPosition{5, 75}));
  EXPECT_EQ(controller.hoveredLink(), kPath);
  EXPECT_FALSE(controller.hover(TerminalCellPosition{6, 2})) << "another cell of the same link";
  EXPECT_TRUE(controller.hover(TerminalCellPosition{6, 21}));
  EXPECT_EQ(controller.hoveredLink(), kCommand);
  // Column 10 lies in the gap between kPath, which ends at 3, and kCommand, which starts at 20.
  // Going from a link to none counts as a change, and it leaves hoverExit() nothing to report.
  EXPECT_TRUE(controller.hover(TerminalCellPosition{6, 10}));
  EXPECT_EQ(controller.hoveredLink(), std::nullopt);
  EXPECT_FALSE(controller.hoverExit()) << "nothing was hovered";

  // No pointer event follows before the check, so setLinks() itself has to drop the hover when the
  // hovered link is missing from the new list.
  controller.hover(TerminalCellPosition{4, 3});
  controller.setLinks({kPath}, kLinkColor);
  EXPECT_EQ(controller.hoveredLink(), std::nullopt) << "a link that left the screen is not hovered";
  controller.hover(TerminalCellPosition{5, 70});
  // kPath keeps its place in a list that gained a command, so the hover outlives the replacement,
  // and the hoverExit() below still has a link to leave.
  controller.setLinks({kPath, kCommand}, kLinkColor);
  EXPECT_EQ(controller.hoveredLink(), kPath) << "one that stayed still is";
  EXPECT_TRUE(controller.hoverExit());
}

// One pointer event of a sequence and what must come of it.
struct Step {
  // A cancel step passes on only the pointer number; its coordinates, time and cell go unused.
  enum Kind { down, up, cancel } kind;
  int pointer = 1;
  double x = 100;
  double y = 100;
  // Milliseconds in 32 unsigned bits, so the clock wraps: a press at 0xFFFFFFF0 and a release at
  // 0x50 are 0x60, or 96 ms, apart.
  std::uint32_t time = 1000;
  // Empty means the view has no geometry to find a cell with. A cell without a link is given as
  // kOnText instead.
  std::optional<TerminalCellPosition> cell = std::nullopt;
  // The terminal at that moment: 0 the first, 1 another.
  int terminal = 0;
  // Whether the emulator must not see it.
  bool swallowed = false;
  // Compared only on an up step, as is plainTap; down and cancel steps check swallowed alone.
  std::optional<TerminalLink> opens = std::nullopt;
  bool plainTap = false;
};

struct SequenceCase {
  const char* name;
  std::vector<Step> steps;
};

// Chosen against screenLinks(): column 5 of row 4 lies in 2..9, column 22 of row 6 in 20..24, and
// row 1 has no link.
const TerminalCellPosition kOnAddress{4, 5};
const TerminalCellPosition kOnCommand{6, 22};
const TerminalCellPosition kOnText{1, 5};

TEST(LinkAwareTerminalController, a_press_on_a_link_is_kept_from_the_program_and_only_a_tap_opens_it) {
  const SequenceCase cases[] = {
      {"a tap on a link opens it",
       {{Step::down, 1, 100, 100, 1000, kOnAddress, 0, true},
        {Step::up, 1, 110, 114, 1200, TerminalCellPosition{4, 8}, 0, true, kAddress}}},
      {"it may move 18 pixels and last 299 ms",
       {{Step::down, 1, 100, 100, 1000, kOnAddress, 0, true},
        {Step::up, 1, 118, 100, 1299, kOnAddress, 0, true, kAddress}}},
      {"a press that moves further opens nothing",
       {{Step::down, 1, 100, 100, 1000, kOnAddress, 0, true}, {Step::up, 1, 119, 100, 1100, kOnAddress, 0, true}}},
      {"a press of 300 ms opens nothing",
       {{Step::down, 1, 100, 100, 1000, kOnAddress, 0, true}, {Step::up, 1, 100, 100, 1300, kOnAddress, 0, true}}},
      {"a release over another link opens nothing",
       {{Step::down, 1, 100, 100, 1000, kOnAddress, 0, true}, {Step::up, 1, 100, 100, 1100, kOnCommand, 0, true}}},
      {"a release over plain text opens nothing",
       {{Step::down, 1, 100, 100, 1000, kOnAddress, 0, true}, {Step::up, 1, 100, 100, 1100, kOnText, 0, true}}},
      {"a release on another terminal opens nothing",
       {{Step::down, 1, 100, 100, 1000, kOnAddress, 0, true}, {Step::up, 1, 100, 100, 1100, kOnAddress, 1, true}}},
      {"the event clock wrapping round between press and release",
       {{Step::down, 1, 100, 100, 0xFFFFFFF0u, kOnAddress, 0, true},
        {Step::up, 1, 100, 100, 0x50, kOnAddress, 0, true, kAddress}}},
      {"a second pointer cancels the open and is kept from the program too",
       {{Step::down, 1, 100, 100, 1000, kOnAddress, 0, true},
        {Step::down, 2, 300, 100, 1050, kOnText, 0, true},
        {Step::up, 1, 100, 100, 1100, kOnAddress, 0, true},
        {Step::up, 2, 300, 100, 1150, kOnText, 0, false}}},
      {"a cancelled press releases the program's pointer",
       {{Step::down, 1, 100, 100, 1000, kOnAddress, 0, true},
        {Step::cancel, 1, 0, 0, 0, std::nullopt, 0, true},
        {Step::down, 1, 100, 100, 2000, kOnText, 0, false},
        {Step::up, 1, 100, 100, 2100, kOnText, 0, false, std::nullopt, true}}},
      {"after a link's tap the next press goes to the program",
       {{Step::down, 1, 100, 100, 1000, kOnAddress, 0, true},
        {Step::up, 1, 100, 100, 1100, kOnAddress, 0, true, kAddress},
        {Step::down, 1, 100, 100, 2000, kOnText, 0, false}}},
      {"a tap on plain text reaches the program and gives the terminal the keyboard",
       {{Step::down, 1, 100, 100, 1000, kOnText, 0, false},
        {Step::up, 1, 104, 100, 1100, kOnText, 0, false, std::nullopt, true}}},
      {"a long press on plain text is no tap",
       {{Step::down, 1, 100, 100, 1000, kOnText, 0, false}, {Step::up, 1, 100, 100, 1400, kOnText, 0, false}}},
      {"without a geometry nothing is a link",
       {{Step::down, 1, 100, 100, 1000, std::nullopt, 0, false},
        {Step::up, 1, 100, 100, 1100, std::nullopt, 0, false, std::nullopt, true}}},
  };
  // Two separate models, so that a step can release over another terminal than it pressed on. They
  // are declared outside the loop and so outlive each controller that is handed their addresses.
  DetachedTerminalModel first;
  DetachedTerminalModel second;
  const TerminalModel* terminals[] = {&first, &second};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LinkAwareTerminalController controller;
    controller.setLinks(screenLinks(), kLinkColor);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "step " << i);
      const Step& step = c.steps[i];
      const TerminalPointerEvent event{step.pointer, step.x, step.y, step.time, step.cell};
      switch (step.kind) {
        case Step::down:
          EXPECT_EQ(controller.pointerDown(event, terminals[step.terminal]), step.swallowed);
          break;
        case Step::up: {
          // One call yields all three answers. A second pointerUp() for the same step would be
          // another release, so the result is kept.
          const auto release = controller.pointerUp(event, terminals[step.terminal]);
          EXPECT_EQ(release.swallow, step.swallowed);
          EXPECT_EQ(release.open, step.opens);
          EXPECT_EQ(release.plainTap, step.plainTap);
          break;
        }
        case Step::cancel:
          EXPECT_EQ(controller.pointerCancel(step.pointer), step.swallowed);
          break;
      }
    }
    // Holds also for the case that ends on a press: that press was on plain text, which does not
    // block input to the program.
    EXPECT_TRUE(controller.shouldSendPointerInput()) << "every sequence ended, nothing stays blocked";
  }
}

}  // namespace
}  // namespace vessa
