/*
 * Builds turn items and prompt segment items, changes them through `update` and reads the result
 * from the widgets they hold. The facts given to an item carry plain pointers to the view
 * overrides and the reading snapshot, so the tests declare these as locals before they build the
 * items. A new state is a new set of facts or inputs, never a call that alters the item in
 * between. The later tests cover the spacing that follows the timeline's width and the overlay
 * that shows a segment's reply.
 */
#include "ui/timeline/turn_item.h"

#include <gtkmm/label.h>

#include "state/kit/overlays/snack_bars.h"
#include "support/english_work_summary.h"
#include "support/work_blocks.h"
#include "ui/chat_bubbles/widget_taps.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/timeline/bubble_segment_spacing.h"
#include "ui/reply_preview/reply_preview.h"
#include "ui/timeline/timeline_width_scope.h"
#include "ui/tool_cards/tool_card.h"
#include "ui/turn_section/turn_section.h"
#include "ui/work_runs/work_header.h"

namespace vessa {
namespace {

AppTheme theme() { return AppTheme::light(0xFF4682B4); }

const WorkSummaryTexts& texts() { return test::englishWorkSummaryTexts(); }

class TurnItemViewTest : public test::TapStageTest {
 protected:
  // GTK reports a height of one pixel before layout, so more than that means `view` has been laid
  // out and its sizes can be read. The window takes one child, so a test stages once and packs
  // later widgets into the staged column.
  void stage(Gtk::Widget& view, int width = 640) {
    stage_->window.set_default_size(width, 600);
    stage_->column.pack_start(view, Gtk::PACK_SHRINK);
    stage_->window.add(stage_->column);
    stage_->window.show_all();
    ASSERT_TRUE(pumpUntil([&] { return view.get_allocated_height() > 1; }));
  }
  ProviderContainer container_;
};

// The reader scrolled back while the turn finished: the item is built again
// in place and keeps its work open.
TEST_F(TurnItemViewTest, a_finished_turn_keeps_its_open_work_while_read_and_folds_once_followed) {
  // Both turns use the ids p1 and s1, so the finished one is the same turn with its tool call
  // completed and a reply added.
  ChatTurn running{{test::promptBlock("p1")}, {test::shellCall("s1", "make", ToolStatus::running)}, {}};
  ChatTurn finished{{test::promptBlock("p1")}, {test::shellCall("s1", "make")}, {test::replyBlock("r1")}};
  WorkViewOverrides overrides;
  ReadingViewSnapshot snapshot;
  TurnItemFacts facts;
  facts.overrides = &overrides;
  facts.readingSnapshot = &snapshot;
  facts.following = true;
  auto* item = Gtk::make_managed<ui::TurnItem>(container_, running, true, facts, TurnItemContext{}, texts(), theme);
  stage(*item);
  EXPECT_EQ(item->key(), "p1");
  EXPECT_EQ(item->get_margin_top(), 8);
  EXPECT_EQ(findAllWidgets<ui::ToolCard>(item->section()).size(), 1u);

  // Following goes off while the turn is still running, and only the next update brings the
  // finished turn. That order makes the open work the view that reading holds on to.
  facts.following = false;
  item->update(running, true, facts, {}, texts());
  item->update(finished, true, facts, {}, texts());
  EXPECT_TRUE(item->plan().frozen);
  EXPECT_EQ(findAllWidgets<ui::ToolCard>(item->section()).size(), 1u) << "the view from when reading began";

  // The snapshot is shared by pointer and belongs to the test, so the test empties it as well as
  // turning following on; the same finished turn then folds.
  facts.following = true;
  snapshot.clear();
  item->update(finished, true, facts, {}, texts());
  EXPECT_TRUE(findAllWidgets<ui::ToolCard>(item->section()).empty()) << "a finished turn folds its work";
}

TEST_F(TurnItemViewTest, a_segment_item_shows_its_prompt_bubble_and_a_preview_only_with_a_reply) {
  // `previewGap` is compared only when `preview` is true, so the 0 of the first case has no
  // effect. The expected keys are `seg-` and the id of the segment's first block: p1 where there
  // is a prompt, s1 from the tool call where there is none.
  struct Case {
    std::string name;
    PromptSegment segment;
    std::string key;
    bool prompt;
    bool preview;
    int previewGap;
  };
  const Case cases[] = {
      {"prompt only", {{ChatTurn{{test::promptBlock("p1")}, {}, {}}}}, "seg-p1", true, false, 0},
      {"answered", {{ChatTurn{{test::promptBlock("p1")}, {}, {test::replyBlock("r1")}}}}, "seg-p1", true, true, 16},
      {"a reply without its prompt", {{ChatTurn{{}, {test::shellCall("s1", "make")}, {test::replyBlock("r1")}}}},
       "seg-s1", false, true, 0},
  };
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  // The label gives the column some height. An empty box would stay at one pixel and `stage` would
  // time out.
  column->pack_start(*Gtk::make_managed<Gtk::Label>("segments"), Gtk::PACK_SHRINK);
  stage(*column);
  WorkViewOverrides overrides;
  ReadingViewSnapshot snapshot;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ui::PromptSegmentItemInputs inputs;
    inputs.segment = c.segment;
    inputs.isLast = true;
    inputs.shared.overrides = &overrides;
    inputs.shared.readingSnapshot = &snapshot;
    inputs.context.heights = bubbleReplyHeights(600, std::nullopt);
    auto* item = Gtk::make_managed<ui::PromptSegmentItem>(container_, std::move(inputs), texts(), theme);
    // `stage` has already called `show_all`, which does not reach widgets added afterwards, and
    // GTK widgets start hidden.
    item->show();
    column->pack_start(*item, Gtk::PACK_SHRINK);
    ASSERT_TRUE(pumpUntil([&] { return item->get_allocated_height() > 1; }));
    EXPECT_EQ(item->key(), c.key);
    EXPECT_EQ(item->promptSection() != nullptr, c.prompt);
    // Fatal, as the next line goes through the pointer. A preview below a prompt keeps 16 px from
    // it, while one without a prompt above it has no gap.
    ASSERT_EQ(item->replyPreview() != nullptr, c.preview);
    if (c.preview) EXPECT_EQ(item->replyPreview()->get_margin_top(), c.previewGap);
    if (c.prompt) EXPECT_TRUE(item->promptSection()->plan().rows.size() >= 1);
  }
}

TEST_F(TurnItemViewTest, a_segment_item_frees_the_preview_and_prompt_its_segment_no_longer_has) {
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  column->pack_start(*Gtk::make_managed<Gtk::Label>("segments"), Gtk::PACK_SHRINK);
  stage(*column);
  WorkViewOverrides overrides;
  ReadingViewSnapshot snapshot;
  auto inputsOf = [&](PromptSegment segment) {
    ui::PromptSegmentItemInputs inputs;
    inputs.segment = std::move(segment);
    inputs.isLast = true;
    inputs.shared.overrides = &overrides;
    inputs.shared.readingSnapshot = &snapshot;
    inputs.context.heights = bubbleReplyHeights(600, std::nullopt);
    return inputs;
  };
  auto* item = Gtk::make_managed<ui::PromptSegmentItem>(
      container_, inputsOf({{ChatTurn{{test::promptBlock("p1")}, {}, {test::replyBlock("r1")}}}}), texts(), theme);
  item->show();
  column->pack_start(*item, Gtk::PACK_SHRINK);
  ASSERT_TRUE(pumpUntil([&] { return item->get_allocated_height() > 1; }));
  ASSERT_NE(item->replyPreview(), nullptr);
  // A widget has to be watched while the item still has it, since afterwards the accessor returns
  // null: the preview before the first update, the prompt section before the second.
  test::FinalizeWatch gone;
  gone.watch(*item->replyPreview());
  item->update(inputsOf({{ChatTurn{{test::promptBlock("p1")}, {}, {}}}}), texts());
  EXPECT_EQ(item->replyPreview(), nullptr);
  ASSERT_NE(item->promptSection(), nullptr);
  gone.watch(*item->promptSection());
  // This segment has a reply again, but a preview built for it is not watched. The count of 2
  // below is the first preview and the prompt section.
  item->update(inputsOf({{ChatTurn{{}, {test::shellCall("s1", "make")}, {test::replyBlock("r1")}}}}), texts());
  EXPECT_EQ(item->promptSection(), nullptr);
  EXPECT_EQ(gone.finalizedCount(), 2u) << "the preview and the prompt section are freed";
}

TEST_F(TurnItemViewTest, segment_spacing_follows_the_timeline_width) {
  auto* inner = Gtk::make_managed<Gtk::Label>("segment");
  inner->show();
  auto* spacing = Gtk::make_managed<ui::BubbleSegmentSpacing>(*inner);
  spacing->show();
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  column->pack_start(*spacing, Gtk::PACK_SHRINK);
  column->show();
  EXPECT_EQ(spacing->spacing(), 12) << "outside a timeline";
  auto* scope = Gtk::make_managed<ui::TimelineWidthScope>(*column);
  stage(*scope, 800);
  ASSERT_TRUE(pumpUntil([&] { return spacing->spacing() == 16; }));
  EXPECT_EQ(spacing->get_margin_top(), 16);
  EXPECT_EQ(spacing->get_margin_bottom(), 16);
  stage_->window.resize(600, 600);
  // The spacing follows from the scope's width, so the two are awaited in turn: 800 gave 16 and
  // 600 gives 12.
  ASSERT_TRUE(pumpUntil([&] { return scope->width() == 600; }));
  ASSERT_TRUE(pumpUntil([&] { return spacing->spacing() == 12; }));
  EXPECT_EQ(ui::TimelineWidthScope::maybeOf(*spacing), 600);
}

// View choices made in the reply overlay stay there and go when it closes.
TEST_F(TurnItemViewTest, the_reply_overlay_keeps_its_own_view_choices_and_loses_them_on_close) {
  SnackBarSlot slot;
  ui::UnifiedOverlay overlay(slot, [] { return theme(); }, "OK");
  auto* content = Gtk::make_managed<Gtk::Label>("timeline");
  overlay.add(*content);
  stage(overlay, 900);
  PromptSegment segment{{ChatTurn{{test::promptBlock("p1")},
                                  {test::shellCall("s1", "make"), test::toolCall("e1", ToolKind::fileEdit, "Edit")},
                                  {test::replyBlock("r1")}}}};
  // The entry for an unrelated key shows a mix-up in either direction: a reply that started from
  // the timeline's choices would have two entries after the tap, and a choice written back would
  // change this map.
  WorkViewOverrides timeline{{"other", WorkViewMode::all()}};
  TurnItemFacts shared;
  shared.overrides = &timeline;

  // `spawn` does not wait for the overlay, so the lambda pumps until the top panel holds content
  // that has been laid out. It uses `EXPECT_TRUE` because `ASSERT_TRUE` needs a function returning
  // void; null may come back on a timeout, and the callers assert against it.
  auto open = [&]() -> ui::SegmentReplyContent* {
    spawn(ui::showSegmentReply(overlay, container_, segment, true, shared, {}, texts(), theme), "reply overlay");
    ui::SegmentReplyContent* shown = nullptr;
    EXPECT_TRUE(pumpUntil([&] {
      if (overlay.topPanel() == nullptr) return false;
      auto found = findAllWidgets<ui::SegmentReplyContent>(*overlay.topPanel());
      shown = found.empty() ? nullptr : found.front();
      return shown != nullptr && shown->get_allocated_height() > 1;
    }));
    return shown;
  };
  auto* reply = open();
  ASSERT_NE(reply, nullptr);
  ASSERT_EQ(reply->sections().size(), 1u);
  auto* header = reply->sections()[0]->workHeader();
  ASSERT_NE(header, nullptr);
  EXPECT_TRUE(findAllWidgets<ui::ToolCard>(*reply).empty()) << "a finished turn starts folded";
  tap(*header);
  ASSERT_TRUE(pumpUntil([&] { return !findAllWidgets<ui::ToolCard>(*reply).empty(); }));
  EXPECT_EQ(reply->overrides().size(), 1u);
  EXPECT_EQ(timeline, (WorkViewOverrides{{"other", WorkViewMode::all()}})) << "the timeline's choices stay";

  overlay.closeTop();
  ASSERT_TRUE(pumpUntil([&] { return overlay.topPanel() == nullptr; }));
  runUntilIdle();
  reply = open();
  ASSERT_NE(reply, nullptr);
  EXPECT_TRUE(reply->overrides().empty());
  EXPECT_TRUE(findAllWidgets<ui::ToolCard>(*reply).empty());
  overlay.closeAll();
  ASSERT_TRUE(pumpUntil([&] { return overlay.topPanel() == nullptr; }));
  // Closed routes are freed by a posted event, while the slot is still here.
  runUntilIdle();
}

}  // namespace
}  // namespace vessa
