/*
 * Puts turn sections and work headers into a real GTK window and checks how they fold, free their
 * widgets and answer hover, taps and long presses. A test builds a view and hands it to stage(),
 * which sets it between two spacers in a scroller and waits for its first layout. The test then
 * drives the view with taps, crossing events, scrolling or new inputs. Much of the effect comes on
 * later turns of the main loop, so results are awaited with pumpUntil or settleFrames before they
 * are read. FinalizeWatch counts the widgets that were really freed, as their pointers can't be
 * used to find out.
 */
#include "ui/turn_section/turn_section.h"

#include <gtkmm/adjustment.h>
#include <gtkmm/button.h>
#include <gtkmm/scrolledwindow.h>

#include <filesystem>
#include <memory>

#include "domain/chat/parsing/agent_content_parse.h"
#include "support/english_work_summary.h"
#include "support/transcript_fixtures.h"
#include "support/work_blocks.h"
#include "test_paths.h"
#include "ui/chat_bubbles/widget_taps.h"
#include "ui/work_runs/collapsed_run_card.h"
#include "ui/work_runs/work_header.h"
#include "ui/kit/child_release.h"
#include "ui/kit/gdk_owned.h"

namespace vessa {
namespace {

AppTheme theme() { return AppTheme::light(0xFF4682B4); }

// A turn section between two tall spacers in a scrolled window.
class TurnSectionViewTest : public test::TapStageTest {
 protected:
  // The spacers are 600 pixels high in a window of 400, so there is room to scroll on both sides
  // of the view. The view must be a managed widget, as the column takes it over.
  void stage(Gtk::Widget& view) {
    scrolled_ = std::make_unique<Scrolled>();
    auto& scroller_ = scrolled_->scroller;
    auto& above_ = scrolled_->above;
    auto& below_ = scrolled_->below;
    stage_->window.set_default_size(480, 400);
    scroller_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    above_.set_size_request(-1, 600);
    below_.set_size_request(-1, 600);
    stage_->column.pack_start(above_, Gtk::PACK_SHRINK);
    stage_->column.pack_start(view, Gtk::PACK_SHRINK);
    stage_->column.pack_start(below_, Gtk::PACK_SHRINK);
    scroller_.add(stage_->column);
    stage_->window.add(scroller_);
    stage_->window.show_all();
    // A GTK widget reports a height of 1 until it is first allocated, so more than 1 means that
    // layout has run.
    ASSERT_TRUE(pumpUntil([&] { return view.get_allocated_height() > 1; }));
  }
  // Gives the top edge of the widget relative to the scroller, not to the scrolled column, so the
  // value moves with the scroll position. A row 700 pixels down the column gives 200 once the
  // adjustment stands at 500.
  double onScreen(Gtk::Widget& widget) {
    int x = 0, y = 0;
    widget.translate_coordinates(scrolled_->scroller, 0, 0, x, y);
    return y;
  }
  // Waits for three more frames: with the counter at 10 it returns at 13 or later. A scroll
  // correction made after a layout has then had frames of its own to take effect. queue_draw()
  // makes sure that frames are produced at all.
  void settleFrames() {
    GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(stage_->window.gobj()));
    const gint64 before = gdk_frame_clock_get_frame_counter(clock);
    stage_->window.queue_draw();
    ASSERT_TRUE(pumpUntil([&] { return gdk_frame_clock_get_frame_counter(clock) > before + 2; }));
  }
  // Sends an enter or leave event through GTK's normal dispatch without moving a pointer.
  void cross(Gtk::Widget& widget, GdkEventType type) {
    const ui::GdkEventPtr event(gdk_event_new(type));
    // Freeing the event also drops a reference on its window, so the event needs one of its own.
    event->crossing.window = GDK_WINDOW(g_object_ref(widget.get_window()->gobj()));
    event->crossing.detail = GDK_NOTIFY_ANCESTOR;
    event->crossing.mode = GDK_CROSSING_NORMAL;
    event->crossing.time = GDK_CURRENT_TIME;
    // An event box without its own visible window takes events on its input window.
    for (auto& child : widget.get_window()->get_children()) {
      gpointer owner = nullptr;
      // GDK keeps the owning widget as a window's user data, which tells this widget's input
      // window from those of its children.
      gdk_window_get_user_data(child->gobj(), &owner);
      if (owner == widget.gobj()) {
        // The reference taken above is given back before the field is overwritten, or that window
        // would leak.
        g_object_unref(event->crossing.window);
        event->crossing.window = GDK_WINDOW(g_object_ref(child->gobj()));
      }
    }
    gtk_main_do_event(event.get());
  }

  // Made once GTK is up.
  struct Scrolled {
    Gtk::ScrolledWindow scroller;
    Gtk::Box above;
    Gtk::Box below;
  };
  // A turn of eight shell calls with every step shown, on the stage.
  ui::TurnSection* stageToolHeavyTurn() {
    TurnSectionInputs inputs;
    ChatBlocks work;
    // The ids run from s1 to s8. Shown are s1, a card for s2 to s6, then s7 and s8, which makes
    // four rows for eight steps.
    for (int i = 1; i <= 8; ++i) work.push_back(test::shellCall("s" + std::to_string(i), "make"));
    inputs.turn = ChatTurn{{test::promptBlock("u1")}, work, {test::replyBlock("a1")}};
    inputs.workView = WorkViewMode::all();
    auto* section = Gtk::make_managed<ui::TurnSection>(container_, inputs, theme);
    stage(*section);
    return section;
  }

  ProviderContainer container_;
  std::unique_ptr<Scrolled> scrolled_;
};

TEST_F(TurnSectionViewTest, a_tool_heavy_turn_shows_its_folded_run_and_a_tap_unfolds_it_in_place) {
  auto* section = stageToolHeavyTurn();
  auto* column = section->workRunsColumn();
  ASSERT_NE(column, nullptr);
  auto cards = findAllWidgets<ui::CollapsedRunCard>(*column);
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards[0]->text(), "Show 5 more steps");
  ASSERT_EQ(column->rowViews().size(), 4u) << "the first call, the run, the last two";
  ASSERT_NE(section->workHeader(), nullptr);

  // The spacer above is 600 high, so at 500 the turn starts about 100 pixels below the top of the
  // view and its rows are on screen.
  scrolled_->scroller.get_vadjustment()->set_value(500);
  settleFrames();
  // Row 2 is s7, the first row below the card. Unfolding puts five rows in place of one, so the
  // same view is expected at index 6 afterwards.
  Gtk::Widget* next = column->rowViews()[2];
  const double before = onScreen(*next);
  // The watch has to be set before the tap, because cards[0] dangles once the run is unfolded.
  test::FinalizeWatch card;
  card.watch(*cards[0]);
  tap(*cards[0]);
  ASSERT_TRUE(pumpUntil([&] { return column->rowViews().size() == 8; }));
  EXPECT_EQ(card.finalizedCount(), 1u) << "the unfolded card is freed";
  settleFrames();
  // The run is remembered under s1, the id of the turn's first call, not under that of a step it
  // hides.
  EXPECT_TRUE(column->runState().expandedRunIds().contains("s1"));
  EXPECT_TRUE(findAllWidgets<ui::CollapsedRunCard>(*column).empty());
  EXPECT_EQ(column->rowViews()[6], next) << "the rows around the run stay the same views";
  EXPECT_NEAR(onScreen(*next), before, 1) << "the row below the card keeps its place on screen";
}

TEST_F(TurnSectionViewTest, a_work_column_that_goes_frees_its_block_views) {
  auto* section = stageToolHeavyTurn();
  auto* column = section->workRunsColumn();
  ASSERT_NE(column, nullptr);
  test::FinalizeWatch views;
  for (auto* view : column->rowViews()) views.watch(*view);
  // This frees the section together with its column, so from here on both pointers are dead and
  // just the counts may be read.
  ui::releaseChild(stage_->column, *section);
  EXPECT_EQ(views.finalizedCount(), 4u) << "the first call, the run's card, the last two";
}

// The two turns differ in the reply's id alone, a1 against a2, yet the rows of the unchanged
// prompt and call are expected to be replaced as well.
TEST_F(TurnSectionViewTest, new_inputs_free_the_rows_they_replace) {
  TurnSectionInputs inputs;
  inputs.turn = ChatTurn{{test::promptBlock("u1")}, {test::shellCall("s1", "make")}, {test::replyBlock("a1")}};
  inputs.workView = WorkViewMode::all();
  auto* section = Gtk::make_managed<ui::TurnSection>(container_, inputs, theme);
  stage(*section);
  test::FinalizeWatch watch;
  for (auto* view : section->rowViews()) watch.watch(*view);
  // Without this floor the comparisons below would also hold for a section that has no rows.
  ASSERT_GT(watch.watchedCount(), 2u);
  inputs.turn = ChatTurn{{test::promptBlock("u1")}, {test::shellCall("s1", "make")}, {test::replyBlock("a2")}};
  section->setInputs(inputs);
  // Frees that are left to idle handlers have to run before the count is read.
  runUntilIdle();
  EXPECT_EQ(watch.finalizedCount(), watch.watchedCount());
  EXPECT_EQ(section->rowViews().size(), watch.watchedCount());
}

TEST_F(TurnSectionViewTest, the_header_toggles_on_a_tap_and_shows_its_tune_action_on_hover_only) {
  int toggles = 0;
  std::vector<std::string> tapped;
  int tunes = 0;
  WorkHeaderInputs inputs;
  inputs.summary = buildWorkSummary(test::englishWorkSummaryTexts(),
                                    {test::toolCall("e1", ToolKind::fileEdit), test::shellCall("s1", "ls")});
  inputs.view = WorkViewMode::all();
  inputs.onToggle = [&] { ++toggles; };
  inputs.onCategoryTap = [&](const std::string& id) { tapped.push_back(id); };
  // Adds up the categories handed over, not the taps: one tap with the edit and command categories
  // gives 2.
  inputs.onTune = [&](const std::vector<WorkSummaryCategory>& categories) { tunes += categories.size(); };
  auto* header = Gtk::make_managed<ui::WorkHeader>(inputs, theme);
  stage(*header);
  ASSERT_NE(header->tuneButton(), nullptr);
  EXPECT_FALSE(header->tuneButton()->get_visible());
  // Tokens follow the order of the summary, so 0 is the edit and 1 the shell command.
  EXPECT_EQ(header->tokenButton(1)->get_accessible()->get_name(), "1 command, tap to show only this");

  cross(*header, GDK_ENTER_NOTIFY);
  EXPECT_TRUE(header->hovered());
  EXPECT_TRUE(header->tuneButton()->get_visible());
  // A button that has just become visible has no size until the next layout, and a tap needs an
  // area to land on.
  ASSERT_TRUE(pumpUntil([&] { return header->tuneButton()->get_allocated_width() > 1; }));
  tap(*header->tuneButton());
  ASSERT_TRUE(pumpUntil([&] { return tunes == 2; }));
  cross(*header, GDK_LEAVE_NOTIFY);
  EXPECT_FALSE(header->tuneButton()->get_visible());

  tap(*header->tokenButton(1));
  ASSERT_TRUE(pumpUntil([&] { return tapped.size() == 1; }));
  EXPECT_EQ(tapped[0], "command");
  EXPECT_EQ(toggles, 0) << "a token's tap is not the header's";
  tap(*header);
  ASSERT_TRUE(pumpUntil([&] { return toggles == 1; }));

  // A long press reveals the tune action for five seconds.
  header->longPress();
  EXPECT_TRUE(header->tuneButton()->get_visible());
  // Four seconds are within the five of the reveal, and two more make six, which is past its end.
  advance(std::chrono::seconds(4));
  EXPECT_TRUE(header->revealed());
  advance(std::chrono::seconds(2));
  EXPECT_FALSE(header->revealed());
  EXPECT_FALSE(header->tuneButton()->get_visible());

  // A press elsewhere in the window ends a reveal at once.
  header->longPress();
  ASSERT_TRUE(header->revealed());
  // The spacer above has to be scrolled into view before it can be tapped.
  scrolled_->scroller.get_vadjustment()->set_value(0);
  settleFrames();
  tap(scrolled_->above);
  ASSERT_TRUE(pumpUntil([&] { return !header->revealed(); }));
  // Still the one toggle from before: neither the long presses nor the tap on the spacer counts as
  // a tap on the header.
  EXPECT_EQ(toggles, 1);
}

// onTune is left unset, so the header makes no tune button and a long press has nothing to reveal.
// In the solo view a tap on the selected token goes to onCollapse instead of onCategoryTap.
TEST_F(TurnSectionViewTest, a_long_press_without_a_tune_action_reveals_nothing) {
  WorkHeaderInputs inputs;
  inputs.summary = buildWorkSummary(test::englishWorkSummaryTexts(),
                                    {test::toolCall("e1", ToolKind::fileEdit)});
  inputs.view = WorkViewMode::solo("edit");
  int collapses = 0;
  inputs.onCollapse = [&] { ++collapses; };
  inputs.onCategoryTap = [](const std::string&) { ADD_FAILURE() << "a selected token collapses"; };
  auto* header = Gtk::make_managed<ui::WorkHeader>(inputs, theme);
  stage(*header);
  header->longPress();
  EXPECT_FALSE(header->revealed());
  EXPECT_EQ(header->tuneButton(), nullptr);
  ASSERT_NE(header->showAllButton(), nullptr);
  EXPECT_EQ(header->showAllButton()->get_accessible()->get_name(), "Show all tools");
  tap(*header->tokenButton(0));
  ASSERT_TRUE(pumpUntil([&] { return collapses == 1; }));
}

TEST_F(TurnSectionViewTest, a_recorded_session_with_long_runs_builds_offscreen_with_folded_runs) {
  const auto path =
      std::filesystem::path(VESSA_TRANSCRIPT_FIXTURES_DIR) / "claude-code" / "jnarowski__agentcmd__full-session-three.jsonl";
  ChatContentParseRequest request;
  request.agent = AgentKind::claude;
  request.content = transcript_fixtures::readFile(path);
  request.filePath = path.string();
  auto turns = groupTurns(*parseChatContent(request).data.blocks);
  ASSERT_FALSE(turns.empty()) << path;
  // The sections share one box because stage() takes a single view.
  auto* list = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  for (std::size_t i = 0; i < turns.size(); ++i) {
    TurnSectionInputs inputs;
    inputs.turn = turns[i];
    inputs.workView = WorkViewMode::all();
    inputs.hasOverride = true;
    // Adding to i rather than subtracting from the unsigned size keeps the comparison free of
    // wrap-around.
    inputs.isLast = i + 1 == turns.size();
    list->pack_start(*Gtk::make_managed<ui::TurnSection>(container_, inputs, theme), Gtk::PACK_SHRINK);
  }
  stage(*list);
  // No count is fixed here; it is enough that some run in the recording is long enough to fold.
  EXPECT_FALSE(findAllWidgets<ui::CollapsedRunCard>(*list).empty());
  EXPECT_EQ(findAllWidgets<ui::TurnSection>(*list).size(), turns.size());
}

}  // namespace
}  // namespace vessa
