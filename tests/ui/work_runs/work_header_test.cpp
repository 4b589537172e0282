/*
 * Checks the header over a turn's work: what its category tokens read out and whether they are
 * pressed, which action "Show all tools" runs, and how a click differs from a held press.
 * editAndCommand() supplies the same two-category summary for a given view, and the tests add the
 * callbacks they need, since the presence of a callback decides what the header offers. Tests that
 * send input place the header on a stage through show(); the token test examines a header that is
 * never shown.
 */
#include "ui/work_runs/work_header.h"

#include <gtkmm/button.h>
#include <gtkmm/togglebutton.h>

#include <optional>
#include <string>
#include <vector>

#include "support/english_work_summary.h"
#include "support/work_blocks.h"
#include "ui/chat_bubbles/widget_taps.h"

namespace vessa {
namespace {

AppTheme theme() { return AppTheme::light(0xFF4682B4); }

class WorkHeaderTest : public test::TapStageTest {
 protected:
  // A turn's work of one file edit and one command.
  static WorkHeaderInputs editAndCommand(WorkViewMode view) {
    // Callbacks stay unset here; a test that wants tokens as buttons, a toggle or a tune action
    // sets that one itself.
    WorkHeaderInputs inputs;
    inputs.summary = buildWorkSummary(test::englishWorkSummaryTexts(),
                                      {test::toolCall("e1", ToolKind::fileEdit), test::shellCall("s1", "ls")});
    inputs.view = std::move(view);
    return inputs;
  }
  ui::WorkHeader& show(WorkHeaderInputs inputs) {
    auto* header = Gtk::make_managed<ui::WorkHeader>(std::move(inputs), theme);
    stage_->window.set_default_size(480, 120);
    stage_->column.pack_start(*header, Gtk::PACK_SHRINK);
    stage_->window.add(stage_->column);
    stage_->window.show_all();
    EXPECT_TRUE(pumpUntil([&] { return header->get_allocated_height() > 1; }));
    return *header;
  }
};

TEST_F(WorkHeaderTest, tokens_are_buttons_only_with_a_category_tap_and_read_out_what_the_view_shows) {
  const struct Case {
    const char* name;
    WorkViewMode view;
    bool categoryTap;
    // Per token; empty when the tokens are no buttons.
    std::vector<std::string> names;
    // Parallel to names: the loop below indexes both with the same i, so a case must give them
    // equal lengths.
    std::vector<bool> pressed;
    // The action back to every category, offered only under a filter.
    bool showAll;
  } cases[] = {
      {"all shown", WorkViewMode::all(), true,
       {"1 edit, tap to show only this", "1 command, tap to show only this"}, {false, false}, false},
      {"commands only", WorkViewMode::solo("command"), true,
       {"1 edit, tap to show only this", "1 command, showing, tap to collapse all"}, {false, true}, true},
      {"collapsed, no category tap", WorkViewMode::collapsed(), false, {}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto inputs = editAndCommand(c.view);
    if (c.categoryTap) inputs.onCategoryTap = [](const std::string&) {};
    ui::WorkHeader header(std::move(inputs), theme);
    for (std::size_t i = 0; i < c.names.size(); ++i) {
      auto* token = dynamic_cast<Gtk::ToggleButton*>(header.tokenButton(static_cast<int>(i)));
      ASSERT_NE(token, nullptr) << i;
      EXPECT_EQ(token->get_accessible()->get_name(), c.names[i]);
      EXPECT_EQ(token->get_active(), c.pressed[i]) << "pressed while the view shows its category";
    }
    // One past the last expected token must give null: index 2 for the two buttons, index 0 when
    // the tokens are no buttons.
    EXPECT_EQ(header.tokenButton(static_cast<int>(c.names.size())), nullptr);
    EXPECT_EQ(header.showAllButton() != nullptr, c.showAll);
  }
}

TEST_F(WorkHeaderTest, under_a_filter_show_all_runs_its_own_action_or_else_the_headers_toggle) {
  for (const bool ownAction : {true, false}) {
    SCOPED_TRACE(ownAction ? "own action" : "toggle");
    int showAll = 0;
    int toggles = 0;
    auto inputs = editAndCommand(WorkViewMode::solo("edit"));
    inputs.onToggle = [&] { ++toggles; };
    if (ownAction) inputs.onShowAll = [&] { ++showAll; };
    // show() adds the column to the window, which holds a single child, so a second pass needs a
    // new stage.
    stage_ = std::make_unique<Stage>();
    auto& header = show(std::move(inputs));
    ASSERT_NE(header.showAllButton(), nullptr);
    EXPECT_EQ(header.showAllButton()->get_accessible()->get_name(), "Show all tools");
    ASSERT_TRUE(pumpUntil([&] { return header.showAllButton()->get_allocated_width() > 1; }));
    tap(*header.showAllButton());
    // Waiting on the sum lets either action end the wait; the two counts then tell which one ran.
    // With its own action set, the toggle must stay at 0 although it is set too.
    ASSERT_TRUE(pumpUntil([&] { return showAll + toggles == 1; }));
    EXPECT_EQ(showAll, ownAction ? 1 : 0);
    EXPECT_EQ(toggles, ownAction ? 0 : 1);
  }
}

// Through the window system's path, on the header's own window and on its
// painted line where the pointer lands: a click toggles once and never turns
// into a long press, however long after; a held press reveals the tune
// action and its release toggles nothing.
TEST_F(WorkHeaderTest, a_click_toggles_and_a_held_press_only_reveals_the_tune_action) {
  const struct Case {
    const char* name;
    // A function rather than a widget, because each pass builds its header after the table exists.
    Gtk::Widget& (*target)(ui::WorkHeader&);
  } cases[] = {
      {"the header", [](ui::WorkHeader& header) -> Gtk::Widget& { return header; }},
      {"its painted line", [](ui::WorkHeader& header) -> Gtk::Widget& { return header.line(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int toggles = 0;
    auto inputs = editAndCommand(WorkViewMode::collapsed());
    inputs.onToggle = [&] { ++toggles; };
    inputs.onTune = [](const std::vector<WorkSummaryCategory>&) {};
    stage_ = std::make_unique<Stage>();
    auto& header = show(std::move(inputs));
    ASSERT_TRUE(pumpUntil([&] { return header.get_mapped(); }));
    tap(c.target(header));
    ASSERT_TRUE(pumpUntil([&] { return toggles == 1; }));
    // The wait is expected to run out: a long press wrongly started by the click gets 1200 ms to
    // fire.
    EXPECT_FALSE(pumpUntil([&] { return header.revealed(); }, std::chrono::milliseconds(1200)))
        << "a click also revealed the tune action";

    holdWidget(c.target(header), std::chrono::milliseconds(1200));
    // The condition never holds, so this pumps events for the full 100 ms and a toggle caused by
    // the release would be counted before the checks.
    pumpUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_TRUE(header.revealed()) << "a held press reveals the tune action";
    EXPECT_EQ(toggles, 1) << "the held press's release toggled the header";
  }
}

}  // namespace
}  // namespace vessa
