/*
 * Shows a reply preview, alone or as the first row of a scrolling list, and checks who takes the
 * wheel, where the reader stays as output grows, and how high the window is. show() puts the
 * preview on a stage and waits for its first metrics, so it comes before anything that reads them.
 * Made-up GDK events drive the wheel and the drags, and settle() waits for painted frames before a
 * result is read. The distance scrolled is counted from the newest line: at 0 the window follows
 * new output, scrolled back it holds its place and the model is frozen.
 */
#include "ui/reply_preview/reply_preview.h"

#include <gtkmm/label.h>
#include <gtkmm/scrollbar.h>

#include <algorithm>

#include "support/english_work_summary.h"
#include "support/work_blocks.h"
#include "ui/chat_bubbles/bubble_resize_edges.h"
#include "ui/chat_bubbles/widget_taps.h"
#include "ui/kit/virtual_list.h"
#include "ui/reply_preview/tail_scroll_window.h"
#include "ui/timeline_scroll/inner_scroll_handoff.h"
#include "ui/timeline_scroll/timeline_scroll_intent_scope.h"

namespace vessa {
namespace {

AppTheme theme() { return AppTheme::light(0xFF4682B4); }

const WorkSummaryTexts& texts() { return test::englishWorkSummaryTexts(); }

// One prompt answered by `replies` paragraphs.
PromptSegment answered(int replies, int firstReply = 1) {
  ChatBlocks blocks;
  // Ids follow the line number, so answered(36) repeats r1 to r30 of answered(30) and adds r31 to
  // r36, as growing output would.
  for (int i = firstReply; i < firstReply + replies; ++i) {
    blocks.push_back(test::replyBlock("r" + std::to_string(i), "Line " + std::to_string(i) + " of the answer."));
  }
  return PromptSegment{{ChatTurn{{test::promptBlock("p1")}, {}, blocks}}};
}

// A preview of a reply shown in a 640 px wide window.
class ReplyPreviewTest : public test::TapStageTest {
 protected:
  // The callbacks record into the fixture, so a test reads counts and values after the fact. A
  // height of 200 with a maximum of 400 is what the drag cases reckon with.
  ui::ReplyPreviewInputs inputsFor(const PromptSegment& segment) {
    ui::ReplyPreviewInputs inputs;
    inputs.items = segmentTurnItems(segment, true, overrides_, snapshot_, {}, {}, texts());
    inputs.height = 200;
    inputs.maxHeight = 400;
    inputs.onHeightCommitted = [this](double height) { committed_.push_back(height); };
    inputs.onOverflowChanged = [this](bool overflow) { overflows_.push_back(overflow); };
    inputs.onOpenFull = [this] { ++opened_; };
    return inputs;
  }
  // With `inTimeline`, the preview is the first row of a list, inside the
  // scope that hears the reader's own scrolling of it.
  ui::ReplyPreview* show(ui::ReplyPreviewInputs inputs, bool inTimeline = false) {
    // Managed, so the preview belongs to the stage's widgets and goes with them; the returned
    // pointer is good until the stage is replaced.
    auto* preview = Gtk::make_managed<ui::ReplyPreview>(container_, std::move(inputs), theme);
    stage_->window.set_default_size(640, 700);
    if (inTimeline) {
      ui::VirtualList::Rows rows;
      rows.build = [preview](int index) -> Gtk::Widget* {
        // The second row is 1500 px tall in a window 700 px high, so the list has somewhere to
        // scroll.
        if (index == 0) return preview;
        auto* tall = Gtk::make_managed<Gtk::Box>();
        tall->set_size_request(-1, 1500);
        return tall;
      };
      rows.keyForIndex = [](int index) -> std::optional<std::string> { return std::to_string(index); };
      rows.indexForKey = [](const std::string& key) -> std::optional<int> { return std::stoi(key); };
      timeline_ = Gtk::make_managed<ui::VirtualList>(rows, ui::VirtualList::Options{});
      timeline_->setItemCount(2);
      stage_->column.pack_start(*Gtk::make_managed<ui::TimelineScrollIntentScope>(*timeline_, [this] { ++userScrolls_; }),
                                Gtk::PACK_EXPAND_WIDGET);
    } else {
      stage_->column.pack_start(*preview, Gtk::PACK_SHRINK);
    }
    stage_->window.add(stage_->column);
    stage_->window.show_all();
    // The metrics have to exist before a test reads them; the two waits after this let the sizes
    // come to rest.
    EXPECT_TRUE(pumpUntil([&] { return preview->window()->metrics().has_value(); }));
    settle();
    settle();
    return preview;
  }
  void settle() {
    // Waits until the counter is more than 3 past its start, for example from 10 to 14. An idle
    // window paints nothing, so the condition queues a draw at each look to keep frames coming.
    GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(stage_->window.gobj()));
    const gint64 before = gdk_frame_clock_get_frame_counter(clock);
    ASSERT_TRUE(pumpUntil([&] {
      stage_->window.queue_draw();
      return gdk_frame_clock_get_frame_counter(clock) > before + 3;
    }));
  }
  // The input window of an event box without a visible one.
  static GdkWindow* inputWindowOf(Gtk::Widget& widget) {
    // GDK keeps the owning widget as a window's user data. Without a visible window the box's
    // get_window() is its parent's, and the input window is a child of that one.
    for (auto& child : widget.get_window()->get_children()) {
      gpointer owner = nullptr;
      gdk_window_get_user_data(child->gobj(), &owner);
      if (owner == widget.gobj()) return child->gobj();
    }
    return widget.get_window()->gobj();
  }
  // Wheel turns over the newest built row of the window; negative is up.
  void wheel(ui::TailScrollWindow& window, double dy, int turns) {
    Gtk::Widget* row = nullptr;
    // Counts down from index 199, so the first row found is the newest built; rows past 199 would
    // be missed.
    for (std::size_t i = 0; i < 200 && row == nullptr; ++i) row = window.builtRow(199 - i);
    ASSERT_NE(row, nullptr);
    Gtk::Widget& frame = *row->get_parent();
    for (int i = 0; i < turns; ++i) {
      GdkEvent* event = gdk_event_new(GDK_SCROLL);
      // Freeing the event drops a reference to its window, so the event must own one.
      event->scroll.window = GDK_WINDOW(g_object_ref(inputWindowOf(frame)));
      event->scroll.direction = GDK_SCROLL_SMOOTH;
      event->scroll.delta_y = dy;
      event->scroll.x = 20;
      event->scroll.y = 5;
      // Turns are 16 ms apart, also across calls, and so read as one gesture. A test that wants a
      // new gesture adds a larger gap to `wheelTime_` first.
      event->scroll.time = wheelTime_ += 16;
      // GTK looks for grabs by the event's device, so a made-up event has to name one.
      auto* device = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
      gdk_event_set_device(event, device);
      gtk_main_do_event(event);
      gdk_event_free(event);
    }
    // The reader's scroll ends when the wheel rests; the line snap after it
    // runs its course.
    advance(std::chrono::milliseconds(200));
    settle();
    advance(std::chrono::milliseconds(200));
    settle();
  }
  // The screen place of a row's view inside the window.
  static double placeOf(ui::TailScrollWindow& window, Gtk::Widget& row) {
    int x = 0, y = 0;
    row.translate_coordinates(window, 0, 0, x, y);
    return y;
  }

  ProviderContainer container_;
  WorkViewOverrides overrides_;
  ReadingViewSnapshot snapshot_;
  std::vector<double> committed_;
  std::vector<bool> overflows_;
  int opened_ = 0;
  guint32 wheelTime_ = 1000;
  ui::VirtualList* timeline_ = nullptr;
  int userScrolls_ = 0;
};

TEST_F(ReplyPreviewTest, scrolled_back_it_holds_the_readers_place_while_output_arrives) {
  std::vector<bool> follows;
  auto inputs = inputsFor(answered(30));
  auto* preview = show(std::move(inputs));
  auto& window = *preview->window();
  ASSERT_TRUE(window.metrics()->maxExtent > 0) << "thirty lines overflow 200 px";
  EXPECT_EQ(window.metrics()->pixels, 0) << "starts at the newest line";
  EXPECT_TRUE(window.model().following());
  EXPECT_LT(window.builtRowCount(), 20) << "only rows near the window are built";

  wheel(window, -1, 3);
  ASSERT_GT(window.metrics()->pixels, 20);
  EXPECT_FALSE(window.model().following());
  EXPECT_TRUE(preview->model().frozen());

  // The reader's row: one shown inside the window.
  Gtk::Widget* read = nullptr;
  // Rows can be built beyond the visible part, so the row has to be mapped and lie between 20 and
  // 150 of the window's 200 px, clear of both ends.
  for (std::size_t i = 0; i < 30 && read == nullptr; ++i) {
    auto* row = window.builtRow(i);
    if (row != nullptr && row->get_mapped()) {
      const double y = placeOf(window, *row);
      if (y > 20 && y < 150) read = row;
    }
  }
  ASSERT_NE(read, nullptr);
  const double before = placeOf(window, *read);

  // The first thirty ids are the same, so the row in `read` is kept and its place can be compared;
  // six new lines below would otherwise push it up.
  auto more = inputsFor(answered(36));
  preview->setInputs(std::move(more));
  settle();
  settle();
  EXPECT_NEAR(placeOf(window, *read), before, 1) << "new output does not move what the reader sees";
  EXPECT_FALSE(window.model().following());

  wheel(window, 1, 60);
  EXPECT_EQ(window.metrics()->pixels, 0);
  EXPECT_TRUE(window.model().following()) << "back at the newest line it follows again";
  EXPECT_FALSE(preview->model().frozen());
  auto tail = inputsFor(answered(40));
  preview->setInputs(std::move(tail));
  settle();
  settle();
  EXPECT_EQ(window.metrics()->pixels, 0) << "following keeps the newest line at the bottom";
}

TEST_F(ReplyPreviewTest, at_its_newest_line_a_wheel_turned_down_scrolls_the_timeline_around_it) {
  auto* preview = show(inputsFor(answered(30)), true);
  auto& window = *preview->window();
  ASSERT_TRUE(window.model().following());
  // The window has nothing below its newest line, so both turns pass to the list and are counted
  // by the scope, one each.
  wheel(window, 1, 2);
  EXPECT_GT(timeline_->scrollOffset(), 0) << "the timeline moved";
  EXPECT_EQ(userScrolls_, 2) << "as the reader's own scroll";
  EXPECT_EQ(window.metrics()->pixels, 0);
  EXPECT_TRUE(window.model().following());

  // A new gesture the window can take stays with it.
  wheelTime_ += 500;
  const double timeline = timeline_->scrollOffset();
  wheel(window, -1, 3);
  EXPECT_GT(window.metrics()->pixels, 20);
  EXPECT_FALSE(window.model().following());
  EXPECT_EQ(timeline_->scrollOffset(), timeline);
  EXPECT_EQ(userScrolls_, 2);

  // Back down in the same gesture: the window stops at its newest line and
  // its rows bounce up, the timeline stays.
  Gtk::Widget* newest = window.builtRow(29);
  ASSERT_NE(newest, nullptr);
  // The bounce may be over by the time wheel() returns, so the smallest y is recorded at each
  // allocation, starting before the turns.
  int highest = 0;
  newest->signal_size_allocate().connect([&](Gtk::Allocation& allocation) {
    highest = std::min(highest, allocation.get_y());
  });
  // `wheelTime_` gets no extra gap here, so these turns continue the gesture the window already
  // holds and do not pass to the timeline at its end.
  wheel(window, 1, 40);
  EXPECT_EQ(window.metrics()->pixels, 0);
  EXPECT_EQ(timeline_->scrollOffset(), timeline);
  ASSERT_TRUE(pumpUntil([&] { return highest <= -4; })) << "the rows were pushed up";
  ASSERT_TRUE(pumpUntil([&] { return newest->get_allocation().get_y() == 0; })) << "and settled back";
}

// Each row has a window of its own: the pointer crossing from row to row,
// or rows moving under it, must not end the gesture the window holds.
TEST_F(ReplyPreviewTest, a_wheel_gesture_ends_only_when_the_pointer_leaves_the_window) {
  struct Case {
    const char* name;
    // Where the pointer went, from the window's top.
    int dy;
    bool released;
  };
  const Case cases[] = {
      {"onto the next row", 60, false},
      {"above the window", -2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new stage for each case, so the gesture of the one before is gone with its widgets.
    stage_ = std::make_unique<Stage>();
    wheelTime_ += 1000;
    auto* preview = show(inputsFor(answered(30)), true);
    auto& window = *preview->window();
    wheel(window, -1, 3);
    Gtk::Widget* row = nullptr;
    for (std::size_t i = 0; i < 30 && row == nullptr; ++i) {
      if (window.builtRow(i) != nullptr && window.builtRow(i)->get_mapped()) row = window.builtRow(i);
    }
    ASSERT_NE(row, nullptr);
    auto* handoff = ui::InnerScrollHandoff::maybeOf(*row);
    ASSERT_NE(handoff, nullptr);
    ASSERT_EQ(handoff->router().latch(), WheelLatchTarget::inner);

    int left = 0, top = 0;
    // The allocation is relative to the widget's GDK window, so its origin converts to the screen
    // place of the top left corner.
    window.get_window()->get_root_coords(window.get_allocation().get_x(), window.get_allocation().get_y(), left, top);
    GdkEvent* event = gdk_event_new(GDK_LEAVE_NOTIFY);
    event->crossing.window = GDK_WINDOW(g_object_ref(row->get_parent()->get_window()->gobj()));
    // Both cases send the same kind of crossing, so the root position alone decides: 60 below the
    // top is inside the 200 px, -2 is just above it.
    event->crossing.detail = GDK_NOTIFY_NONLINEAR;
    event->crossing.x_root = left + 40;
    event->crossing.y_root = top + c.dy;
    gtk_main_do_event(event);
    gdk_event_free(event);
    EXPECT_EQ(handoff->router().latch() == std::nullopt, c.released);
  }
}

// The list would hold a following window at its tail; a drag of its bar
// must still take the reader back.
TEST_F(ReplyPreviewTest, a_scroll_bar_drag_leaves_the_tail) {
  auto* preview = show(inputsFor(answered(30)));
  auto& window = *preview->window();
  Gtk::Scrollbar* bar = nullptr;
  for (std::vector<Gtk::Widget*> pending{&window.list()}; !pending.empty() && bar == nullptr;) {
    auto* widget = pending.back();
    pending.pop_back();
    bar = dynamic_cast<Gtk::Scrollbar*>(widget);
    if (auto* container = dynamic_cast<Gtk::Container*>(widget)) {
      for (auto* child : container->get_children()) pending.push_back(child);
    }
  }
  ASSERT_NE(bar, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return bar->get_mapped(); }));
  // What the bar does when the reader drags its slider up.
  auto adjustment = window.list().adjustment();
  gboolean handled = FALSE;
  // GTK emits this signal when the user moves a slider, and its handlers apply the value. Setting
  // the adjustment directly would leave that path out. 120 px up must end more than 100 px from
  // the tail.
  g_signal_emit_by_name(bar->gobj(), "change-value", GTK_SCROLL_JUMP, adjustment->get_value() - 120, &handled);
  settle();
  advance(std::chrono::milliseconds(200));
  settle();
  EXPECT_GT(window.metrics()->pixels, 100);
  EXPECT_FALSE(window.model().following());
  EXPECT_TRUE(preview->model().frozen());
}

TEST_F(ReplyPreviewTest, a_drag_resizes_within_its_bounds_and_commits_the_height_once) {
  auto inputs = inputsFor(answered(30));
  inputs.liveWork = true;
  auto* preview = show(std::move(inputs));
  auto* edges = preview->edges();
  ASSERT_TRUE(edges->enabled());
  ASSERT_TRUE(pumpUntil([&] { return edges->zones()[1]->get_mapped(); }));
  const int start = preview->window()->get_allocated_height();

  struct Case {
    double dy;
    double committed;
  };
  // The first drag starts from 200 and ends at 250. 500 down passes the maximum and is held at
  // 400; 800 up would go below zero and is held at 96.
  const Case cases[] = {{50, 250}, {500, 400}, {-800, 96}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dy);
    committed_.clear();
    auto& zone = *edges->zones()[1];
    GdkWindow* zoneWindow = zone.get_window()->gobj();
    sendPointer(zoneWindow, GDK_BUTTON_PRESS, 6, 6);
    // Two motions before the release show that moving commits nothing by itself.
    sendPointer(zoneWindow, GDK_MOTION_NOTIFY, 6, 6 + c.dy / 2);
    sendPointer(zoneWindow, GDK_MOTION_NOTIFY, 6, 6 + c.dy);
    sendPointer(zoneWindow, GDK_BUTTON_RELEASE, 6, 6 + c.dy);
    ASSERT_EQ(committed_, std::vector<double>{c.committed});
    settle();
    EXPECT_NEAR(preview->window()->get_allocated_height(), c.committed, 20) << "the window follows the drag";
  }
  EXPECT_GT(start, 150);
}

TEST_F(ReplyPreviewTest, a_short_reply_makes_a_short_window_without_badge_or_grips) {
  auto* preview = show(inputsFor(answered(1)));
  EXPECT_TRUE(overflows_.empty()) << "no overflow is no change";
  EXPECT_FALSE(preview->model().overflow());
  EXPECT_LT(preview->window()->get_allocated_height(), 120);
  EXPECT_FALSE(preview->openFullBadge()->get_visible());
  EXPECT_FALSE(preview->edges()->enabled()) << "a short reply resizes only while the work is live";
  auto live = inputsFor(answered(1));
  live.liveWork = true;
  // The same short reply with live work gets its grips as soon as the inputs are set.
  preview->setInputs(std::move(live));
  EXPECT_TRUE(preview->edges()->enabled());
}

// Inside a list a window whose height followed its last layout would flip
// between two heights: it must be as tall at a width as it is laid out there.
TEST_F(ReplyPreviewTest, a_short_windows_height_follows_the_width_it_is_given_not_its_last_layout) {
  auto inputs = inputsFor(PromptSegment{{ChatTurn{
      {test::promptBlock("p1")},
      {},
      {test::replyBlock("r1", "The session cookie expires before the check runs, because max_age is read as "
                              "minutes while the CI clock runs ahead of the server; set it in seconds instead.")}}}});
  // High enough for the reply at half the width too, so the height limit does not cut the wrapped
  // text.
  inputs.height = 400;
  auto* preview = show(std::move(inputs));
  auto& window = *preview->window();
  auto heightAt = [&](int width) {
    int minimum = 0, natural = 0;
    // Asks for the height at a width without laying out, so the answer can be taken before and
    // after the real layout and compared.
    window.get_preferred_height_for_width(width, minimum, natural);
    return natural;
  };
  const int wide = window.get_allocated_width();
  const int wideHeight = window.get_allocated_height();
  ASSERT_EQ(window.metrics()->maxExtent, 0) << "the reply fits";
  EXPECT_EQ(heightAt(wide), wideHeight);
  const int narrow = wide / 2;
  const int narrowHeight = heightAt(narrow);
  EXPECT_GT(narrowHeight, wideHeight) << "narrower, the reply wraps to more lines";

  // The margin takes away just the difference, so the window becomes `narrow` wide: of 640, a
  // margin of 320 leaves 320.
  preview->set_margin_end(wide - narrow);
  settle();
  settle();
  ASSERT_EQ(window.get_allocated_width(), narrow);
  EXPECT_EQ(window.get_allocated_height(), narrowHeight) << "laid out as tall as it said";
  EXPECT_EQ(window.metrics()->maxExtent, 0) << "and still whole";
  EXPECT_EQ(heightAt(wide), wideHeight) << "the wide height does not follow the narrow layout";
}

TEST_F(ReplyPreviewTest, the_open_full_badge_shows_on_an_overflowing_preview_and_opens_the_reply) {
  auto* preview = show(inputsFor(answered(30)));
  // One entry: the overflow is reported once, and the settling frames do not repeat it.
  EXPECT_EQ(overflows_, std::vector<bool>{true});
  EXPECT_FALSE(preview->openFullBadge()->get_visible()) << "with a mouse, only under the pointer";
  preview->setMouseConnected(false);
  ASSERT_TRUE(preview->openFullBadge()->get_visible());
  ASSERT_TRUE(pumpUntil([&] { return preview->openFullBadge()->get_allocated_width() == 40; }));
  EXPECT_EQ(preview->openFullBadge()->get_tooltip_text(), "Open the full reply");
  tap(*preview->openFullBadge());
  ASSERT_TRUE(pumpUntil([&] { return opened_ == 1; }));
}

}  // namespace
}  // namespace vessa
