/*
 * Builds the actions panel for an agent, sends pointer input to its chips and checks the rows,
 * their placement and what the two callbacks report. Accessible names serve both as the expected
 * contents and as the way to find a chip. A test may call show() several times, but each call
 * replaces the window and the panel, so chip references taken earlier must not be used afterwards.
 * The golden suite reuses the fixture on its own display.
 */
#include "ui/terminal/semantic_actions_panel.h"

#include <gtkmm/adjustment.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "test_paths.h"
#include "ui/golden_cases.h"
#include "ui/golden_display.h"
#include "ui/gtk_test.h"
#include "ui/kit/horizontal_pointer_scroll.h"
#include "ui/sheet_window.h"
#include "ui/terminal/action_chip.h"
#include "../terminal_attach/attach_views.h"

namespace vessa {
namespace {

// Wide enough for the widest row, the shell's seven chips.
constexpr int kWideWidth = 800;
// Adds 6 above the rows, three rows of chips, two gaps of 6 between them and 6 below, which is
// three chip heights plus 24. The placement test checks the same spacing row by row.
constexpr int kPanelHeight = 6 + 3 * ui::ActionChipView::kHeight + 2 * 6 + 6;

std::string accessibleName(Gtk::Widget& widget) { return widget.get_accessible()->get_name(); }

// Each row's chips by their accessible names, "|" between them.
std::vector<std::string> namesOf(const ui::SemanticActionsPanel& panel) {
  std::vector<std::string> rows;
  for (const auto& row : panel.rows()) {
    std::string names;
    // The separator goes in only once `names` has content, so the row grows from "Kill" to
    // "Kill|EOF" with no "|" at either end.
    for (auto* chip : row) names += (names.empty() ? "" : "|") + accessibleName(*chip);
    rows.push_back(names);
  }
  return rows;
}

// The panel on the theme's surface in a window of its own, reporting what
// it sends as the input assist panel would receive it.
class SemanticActionsPanelTest : public test::GtkTest {
 protected:
  void show(std::optional<AgentKind> agent, int width, bool dark = false,
            const test::PrivateGdkDisplay* display = nullptr) {
    window_ = std::make_unique<test::AttachViewWindow>(test::goldenAppTheme(dark), display, kPanelHeight);
    window_->window().set_default_size(width, kPanelHeight);
    panel_ = std::make_unique<ui::SemanticActionsPanel>(
        agent, [this] { ++swaps_; }, [this](const SemanticAction& action) { sent_.push_back(action.label); },
        window_->theme(), L10nContext());
    window_->show(*panel_);
    // The panel is 16 narrower than the window, so 800 waits for 784 and 360 for 344. Before that
    // the chips may not have their final places.
    ASSERT_TRUE(pumpUntil([&] { return chip(0, 0).get_mapped() && panel_->get_allocated_width() >= width - 16; }));
  }
  void TearDown() override {
    panel_.reset();
    window_.reset();
  }
  // at() throws on a row or chip that does not exist, which fails the test where a plain index
  // would read out of bounds.
  ui::ActionChipView& chip(std::size_t row, std::size_t index) { return *panel_->rows().at(row).at(index); }
  // Returns the first match from the top row down. It throws when there is none, as a reference
  // cannot be null, and GoogleTest reports the exception as a failure that names the chip.
  ui::ActionChipView& chipNamed(const std::string& name) {
    for (const auto& row : panel_->rows()) {
      for (auto* chip : row) {
        if (accessibleName(*chip) == name) return *chip;
      }
    }
    throw std::runtime_error("no chip " + name);
  }
  void press(Gtk::Widget& chip) { sendPointer(ownInputWindow(chip), GDK_BUTTON_PRESS, 10, 20); }
  void release(Gtk::Widget& chip) { sendPointer(ownInputWindow(chip), GDK_BUTTON_RELEASE, 10, 20); }
  // Where `widget` lies in the window.
  Gdk::Rectangle placeOf(Gtk::Widget& widget) {
    // The widget's own origin is translated into window coordinates, so chips from different rows
    // and scrollers can be compared with each other.
    int x = 0, y = 0;
    widget.translate_coordinates(window_->window(), 0, 0, x, y);
    return {x, y, widget.get_allocated_width(), widget.get_allocated_height()};
  }

  std::unique_ptr<test::AttachViewWindow> window_;
  std::unique_ptr<ui::SemanticActionsPanel> panel_;
  std::vector<std::string> sent_;
  int swaps_ = 0;
};

// An agent with shortcuts of its own gets an extra row on top. "pi" and a plain terminal have just
// the two shared rows.
TEST_F(SemanticActionsPanelTest, each_agent_has_its_rows_and_the_tmux_row_starts_with_the_swap_chip) {
  const std::string shell = "Kill|EOF|Clear|History|Line start|Line end|Quit pager";
  const std::string tmux = "Switch input mode|Scroll|Detach|Enter";
  struct Case {
    const char* name;
    std::optional<AgentKind> agent;
    std::vector<std::string> rows;
  };
  const std::vector<Case> cases = {
      {"claude", AgentKind::claude,
       {"Interrupt|Cycle mode|Newline|Rewind|Transcript|Background", shell, tmux}},
      {"codex", AgentKind::codex, {"Interrupt|Edit previous|Newline|Transcript|Queue next", shell, tmux}},
      {"pi", AgentKind::pi, {shell, tmux}},
      {"a plain terminal", std::nullopt, {shell, tmux}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    show(c.agent, kWideWidth);
    EXPECT_EQ(namesOf(*panel_), c.rows);
    // The tmux row is the last one whatever the agent: index 2 for the three rows of claude, index
    // 1 for the two of a plain terminal.
    auto& swap = chip(panel_->rows().size() - 1, 0);
    EXPECT_EQ(swap.get_allocated_width(), ui::SemanticActionsPanel::kSwapChipWidth);
    EXPECT_TRUE(swap.face().accent);
    EXPECT_EQ(chipNamed("Scroll").face().hint, "^B [");
  }
}

TEST_F(SemanticActionsPanelTest, a_chip_shows_pressed_while_held_and_taps_only_when_let_go_in_place) {
  show(AgentKind::claude, kWideWidth);
  auto& rewind = chipNamed("Rewind");
  press(rewind);
  EXPECT_TRUE(rewind.pressed());
  EXPECT_TRUE(sent_.empty()) << "nothing before the lift";
  release(rewind);
  EXPECT_FALSE(rewind.pressed());
  EXPECT_EQ(sent_, std::vector<std::string>{"Rewind"});

  // Slid off sideways, as when the row is dragged: released, not tapped.
  auto& kill = chipNamed("Kill");
  press(kill);
  // The button stays down while the pointer moves from x 10 to x 30 at the same height. Those 20
  // pixels are enough to drop the press, so the release that follows sends nothing.
  sendPointerWithState(ownInputWindow(kill), gdk_window_get_display(ownInputWindow(kill)), GDK_MOTION_NOTIFY, 30, 20,
                       0, GDK_BUTTON1_MASK, GDK_CURRENT_TIME);
  EXPECT_FALSE(kill.pressed());
  release(kill);
  EXPECT_EQ(sent_, std::vector<std::string>{"Rewind"});

  tapWidget(chipNamed("Switch input mode"));
  EXPECT_EQ(swaps_, 1);
  // The swap chip reports through the other callback, so the list still holds just "Rewind".
  EXPECT_EQ(sent_.size(), 1u) << "the swap chip is no action";
}

TEST_F(SemanticActionsPanelTest, rows_are_centred_when_they_fit_and_scroll_when_they_do_not) {
  show(AgentKind::claude, kWideWidth);
  EXPECT_EQ(placeOf(*panel_).get_width(), kWideWidth - 16) << "8 pixels of padding at each side";
  for (std::size_t row = 0; row < panel_->rows().size(); ++row) {
    SCOPED_TRACE(row);
    const auto& chips = panel_->rows()[row];
    const auto first = placeOf(*chips.front()), last = placeOf(*chips.back());
    EXPECT_EQ(first.get_y(), 6 + static_cast<int>(row) * (ui::ActionChipView::kHeight + 6));
    EXPECT_EQ(first.get_height(), ui::ActionChipView::kHeight);
    // Compares the gap on the left with the one on the right: a row from 150 to 650 in the 800
    // wide window leaves 150 at both ends. The tolerance of 1 covers an odd remainder that cannot
    // be halved.
    EXPECT_NEAR(first.get_x(), kWideWidth - (last.get_x() + last.get_width()), 1) << "as much room left as right";
    for (std::size_t i = 1; i < chips.size(); ++i) {
      EXPECT_EQ(placeOf(*chips[i]).get_x(), placeOf(*chips[i - 1]).get_x() + chips[i - 1]->get_allocated_width() + 6);
    }
  }

  show(AgentKind::claude, 360);
  const auto scrollers = findAllWidgets<ui::HorizontalPointerScroll>(*panel_);
  // There is one scroller for each row, and the second belongs to the shell row, the widest.
  ASSERT_EQ(scrollers.size(), 3u);
  auto shellRow = scrollers[1]->adjustment();
  // The upper bound is the width of the content and the page size is the part in view. With 344 in
  // view, the row has to be wider than 444, so it overflows clearly and not by a rounding pixel.
  EXPECT_GT(shellRow->get_upper(), shellRow->get_page_size() + 100) << "the shell row runs past the edge";
  EXPECT_EQ(placeOf(chip(1, 0)).get_x(), 8) << "and starts at the padding";
}

struct ChipsView {
  const char* name;
  // The chips held down while it is painted.
  std::vector<const char*> pressed;
};

// Lets GoogleTest print a case by its name. It is found through the namespace of ChipsView and has
// to stay there.
void PrintTo(const ChipsView& view, std::ostream* out) { *out << view.name; }

// The pressed view holds one chip in each row, so a single picture covers the agent, shell and
// swap chips in that state.
const ChipsView kChipsViews[] = {{"action_chips_normal", {}},
                                 {"action_chips_pressed", {"Rewind", "Kill", "Switch input mode"}}};

// The Claude panel painted with pinned fonts on a display of the suite's own.
class SemanticActionsPanelGoldensTest
    : public test::OnGoldenDisplay<SemanticActionsPanelTest>,
      public ::testing::WithParamInterface<std::tuple<ChipsView, test::GoldenTheme>> {};

TEST_P(SemanticActionsPanelGoldensTest, the_chips_paint_as_their_golden) {
  const auto& [view, theme] = GetParam();
  ASSERT_TRUE(readyForPictures());
  show(AgentKind::claude, kWideWidth, theme.dark, display_.get());
  // The presses are not followed by a release, so the chips are still down when the frames are
  // painted.
  for (const char* name : view.pressed) press(chipNamed(name));
  ASSERT_TRUE(test::paintFrames(window_->window(), [&](auto done) { return pumpUntil(done); }));
  EXPECT_TRUE(test::widgetMatchesGolden(
      *panel_, VESSA_TESTS_DIR + "/ui/terminal/goldens/" + view.name + "_" + theme.name + ".png"));
}

// Pairs both views with each golden theme. The view and theme names also form the picture's file
// name, so renaming either one means renaming the pictures.
INSTANTIATE_TEST_SUITE_P(Chips, SemanticActionsPanelGoldensTest,
                         ::testing::Combine(::testing::ValuesIn(kChipsViews), ::testing::ValuesIn(test::kGoldenThemes)),
                         test::goldenCaseName<ChipsView>);

}  // namespace
}  // namespace vessa
