/*
 * Sends wheel, crossing and button events to a diff view inside a timeline and checks which of the
 * two scrolls. While the diff has room the wheel moves it; at its end the same flick stays with
 * the diff and shows a nudge, and a new gesture is needed to reach the timeline. The router's
 * latch keeps that choice between events, so the tests depend on the order and the timestamps of
 * what they send. `userScrolls_` counts the turns reported as the reader's own scrolling of the
 * timeline.
 */
#include "ui/timeline_scroll/inner_scroll_handoff.h"

#include <gtkmm/adjustment.h>
#include <gtkmm/box.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/window.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/chat_bubbles/diff_view.h"
#include "ui/gtk_test.h"
#include "ui/kit/gdk_owned.h"
#include "ui/kit/virtual_list.h"
#include "ui/timeline_scroll/timeline_scroll_intent_scope.h"

namespace vessa {
namespace {

// Even lines are removals and odd ones additions. The tests use 100 lines for a diff that
// overflows its view and 3 for one that fits; the line of 400 letters makes it overflow sideways.
std::string diffOf(int lines, bool longLine) {
  std::string text = "--- a/f\n+++ b/f\n";
  if (longLine) text += "+" + std::string(400, 'w') + "\n";
  for (int i = 0; i < lines; ++i) text += (i % 2 ? "+added " : "-removed ") + std::to_string(i) + "\n";
  return text;
}

// A timeline of a diff view between two tall rows, inside the scope that
// hears the reader's own scrolling. The timeline is a scrolled window, or
// with `inList` a reversed list as the chat's, the diff its newest row at
// the bottom.
class InnerScrollHandoffTest : public test::GtkTest {
 public:
  // A test may call this repeatedly: the new stage replaces the old one with its window, and
  // `diff_` and `scope_` then point to the new widgets. The counters are not reset here, so a test
  // that stages in a loop clears `userScrolls_` itself.
  void stage(int diffLines, bool longLine = false, bool inList = false) {
    stage_ = std::make_unique<Stage>();
    stage_->window.set_default_size(500, 500);
    diff_ = Gtk::make_managed<ui::DiffView>(diffOf(diffLines, longLine), AppTheme::light(0xFF4682B4), 320);
    Gtk::Widget* timeline = &stage_->outer;
    if (inList) {
      ui::VirtualList::Rows rows;
      rows.build = [this](int index) -> Gtk::Widget* {
        if (index == 0) {
          // As the timeline shows the views it builds.
          diff_->show_all();
          return diff_;
        }
        auto* tall = Gtk::make_managed<Gtk::Box>();
        tall->set_size_request(-1, 800);
        return tall;
      };
      rows.keyForIndex = [](int index) -> std::optional<std::string> { return std::to_string(index); };
      rows.indexForKey = [](const std::string& key) -> std::optional<int> { return std::stoi(key); };
      stage_->list = std::make_unique<ui::VirtualList>(rows, ui::VirtualList::Options{.reversed = true});
      stage_->list->setItemCount(3);
      stage_->list->signalScrollNotification().connect([this](const ScrollNotification& notification) {
        if (notification.kind == ScrollNotificationKind::start) ++listGestures_;
      });
      timeline = stage_->list.get();
    } else {
      stage_->outer.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
      // 100 + 1500 px exceeds the 500 px window even without the diff, so the timeline has room to
      // scroll, and the diff begins near enough to the top to be seen at once.
      stage_->above.set_size_request(-1, 100);
      stage_->below.set_size_request(-1, 1500);
      stage_->column.pack_start(stage_->above, Gtk::PACK_SHRINK);
      stage_->column.pack_start(*diff_, Gtk::PACK_SHRINK);
      stage_->column.pack_start(stage_->below, Gtk::PACK_SHRINK);
      stage_->outer.add(stage_->column);
    }
    scope_ = Gtk::make_managed<ui::TimelineScrollIntentScope>(*timeline, [this] { ++userScrolls_; });
    stage_->window.add(*scope_);
    stage_->window.show_all();
    // The page sizes are known only after layout, and `innerEnd` would mean nothing before that.
    ASSERT_TRUE(pumpUntil([&] { return diff_->get_mapped() && inner()->get_page_size() > 0 && outer()->get_page_size() > 0; }));
  }

  Glib::RefPtr<Gtk::Adjustment> inner() { return diff_->scroller().get_vadjustment(); }
  Glib::RefPtr<Gtk::Adjustment> outer() {
    return stage_->list ? stage_->list->adjustment() : stage_->outer.get_vadjustment();
  }
  // The greatest value the adjustment can take; 0 when the whole diff is in view.
  double innerEnd() { return inner()->get_upper() - inner()->get_page_size(); }

  // A wheel turn over the diff's rows as the window system sends it.
  void wheel(guint32 time, double dy, bool stop = false, double dx = 0) {
    const ui::GdkEventPtr event(gdk_event_new(GDK_SCROLL));
    event->scroll.window = GDK_WINDOW(g_object_ref(diff_->content().get_window()->gobj()));
    event->scroll.direction = GDK_SCROLL_SMOOTH;
    event->scroll.delta_x = dx;
    event->scroll.delta_y = dy;
    event->scroll.is_stop = stop;
    // The timestamp is the test's own, so a pause between two turns is a jump in this number and
    // takes no real time.
    event->scroll.time = time;
    event->scroll.x = 40;
    event->scroll.y = 40;
    auto* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
    gdk_event_set_device(event.get(), pointer);
    gdk_event_set_source_device(event.get(), pointer);
    gtk_main_do_event(event.get());
  }
  // The pointer leaving the diff's content for a point `dy` below the
  // diff's top.
  void leave(GdkNotifyType detail, int dy) {
    int left = 0, top = 0;
    // A crossing event gives its root position in screen coordinates, so the diff's corner is
    // converted from its window first. A `dy` of -1 is then one pixel above the diff's top edge
    // and 30 lies below that edge.
    diff_->handoff().get_window()->get_root_coords(diff_->handoff().get_allocation().get_x(),
                                                   diff_->handoff().get_allocation().get_y(), left, top);
    const ui::GdkEventPtr event(gdk_event_new(GDK_LEAVE_NOTIFY));
    event->crossing.window = GDK_WINDOW(g_object_ref(diff_->content().get_window()->gobj()));
    event->crossing.detail = detail;
    event->crossing.x_root = left + 20;
    event->crossing.y_root = top + dy;
    gtk_main_do_event(event.get());
  }

  struct Stage {
    // Made before the window, so gone after it.
    std::unique_ptr<ui::VirtualList> list;
    Gtk::Window window;
    Gtk::ScrolledWindow outer;
    Gtk::Box column{Gtk::ORIENTATION_VERTICAL};
    Gtk::Box above;
    Gtk::Box below;
  };
  std::unique_ptr<Stage> stage_;
  ui::DiffView* diff_ = nullptr;
  ui::TimelineScrollIntentScope* scope_ = nullptr;
  int userScrolls_ = 0;
  int listGestures_ = 0;
};

TEST_F(InnerScrollHandoffTest, a_flick_mid_diff_scrolls_the_diff_only_and_nudges_at_its_end) {
  stage(100);
  ASSERT_GT(innerEnd(), 0);
  inner()->set_value(innerEnd() / 2);
  const double before = inner()->get_value();
  wheel(1000, 1);
  EXPECT_GT(inner()->get_value(), before);
  EXPECT_EQ(outer()->get_value(), 0);

  // The rest of the flick runs the diff to its end; the timeline stays.
  guint32 time = 1000;
  // Turns 16 ms apart count as one flick. `time` is carried on through the test, as later turns
  // must continue from the last one; 200 only bounds the loop.
  for (int i = 0; i < 200 && inner()->get_value() < innerEnd(); ++i) wheel(time += 16, 1);
  ASSERT_EQ(inner()->get_value(), innerEnd());
  EXPECT_FALSE(diff_->handoff().nudgeActive());
  // The turn that reaches the end shows no nudge; it comes with the next one, which finds no room
  // left.
  wheel(time += 16, 1);
  EXPECT_TRUE(diff_->handoff().nudgeActive()) << "a nudge at the end";
  wheel(time += 16, 1);
  wheel(time += 16, 1);
  EXPECT_EQ(outer()->get_value(), 0);
  EXPECT_EQ(userScrolls_, 0);
  // The rows move up the way the wheel pushes them, then settle back.
  ASSERT_TRUE(pumpUntil([&] { return diff_->handoff().nudgeShift() < -1; }));
  ASSERT_TRUE(pumpUntil([&] { return !diff_->handoff().nudgeActive(); }));
  EXPECT_EQ(diff_->handoff().nudgeShift(), 0);

  // After a pause the next turn is the reader scrolling the timeline.
  wheel(time += 500, 1);
  EXPECT_GT(outer()->get_value(), 0);
  EXPECT_EQ(inner()->get_value(), innerEnd());
  EXPECT_EQ(userScrolls_, 1);
}

TEST_F(InnerScrollHandoffTest, a_diff_that_fits_hands_the_wheel_to_the_timeline_as_the_readers_scroll) {
  struct Case {
    const char* name;
    bool inList;
    // Towards the timeline's older rows: down in the window, up in the list
    // that starts at its newest.
    double dy;
  };
  for (const auto& c : {Case{"scrolled window", false, 1}, Case{"reversed list", true, -1}}) {
    userScrolls_ = 0;
    stage(3, false, c.inList);
    ASSERT_EQ(innerEnd(), 0) << c.name;
    const double start = outer()->get_value();
    wheel(1000, c.dy);
    wheel(1016, c.dy);
    // Alone, this would also hold for a `dy` of 1 if the timeline stood still, as both sides are
    // then false; the next check asks for a real move.
    EXPECT_EQ(outer()->get_value() - start < 0, c.dy < 0) << c.name;
    EXPECT_NE(outer()->get_value(), start) << c.name;
    EXPECT_EQ(userScrolls_, 2) << c.name;
    EXPECT_FALSE(diff_->handoff().nudgeActive()) << c.name;
    if (c.inList) {
      EXPECT_GT(stage_->list->scrollOffset(), 0) << c.name << ": older rows came into view";
      // Turns passed to the list arrive as separate gestures, so two turns give two starts.
      EXPECT_EQ(listGestures_, 2) << c.name << ": the list heard the reader's gestures";
    }
  }
}

TEST_F(InnerScrollHandoffTest, forwarding_without_a_timeline_scope_still_scrolls_the_outer_list) {
  stage(3);
  // The scope's callback gone: only the notification is skipped.
  scope_->setCallback({});
  wheel(1000, 1);
  EXPECT_GT(outer()->get_value(), 0);
  EXPECT_EQ(userScrolls_, 0);
}

TEST_F(InnerScrollHandoffTest, the_gesture_ends_on_pointer_down_leave_and_fling_stop) {
  struct Case {
    const char* name;
    std::function<void(InnerScrollHandoffTest&, guint32)> act;
    bool released;
  };
  // Each act runs at 1010, between a turn at 1000 that latches the diff and one at 1020. Those 20
  // ms are too short for a pause to end the gesture, so only the act can, and the last case shows
  // that without a release the timeline stays put.
  const Case cases[] = {
      {"pointer down",
       [](InnerScrollHandoffTest& t, guint32 time) {
         sendPointer(t.diff_->content().get_window()->gobj(), GDK_BUTTON_PRESS, 20, 20, time);
         sendPointer(t.diff_->content().get_window()->gobj(), GDK_BUTTON_RELEASE, 20, 20, time);
       },
       true},
      {"pointer leaving", [](InnerScrollHandoffTest& t, guint32) { t.leave(GDK_NOTIFY_ANCESTOR, -1); }, true},
      {"fling stopped", [](InnerScrollHandoffTest& t, guint32 time) { t.wheel(time, 0, true); }, true},
      {"pointer moving onto a child", [](InnerScrollHandoffTest& t, guint32) { t.leave(GDK_NOTIFY_INFERIOR, 30); },
       false},
  };
  for (const auto& c : cases) {
    stage(100);
    // One unit short of the end, so a single turn reaches it and leaves the latch on the diff, the
    // state the acts start from.
    inner()->set_value(innerEnd() - 1);
    wheel(1000, 1);
    ASSERT_EQ(inner()->get_value(), innerEnd()) << c.name;
    ASSERT_EQ(diff_->handoff().router().latch(), WheelLatchTarget::inner) << c.name;
    c.act(*this, 1010);
    wheel(1020, 1);
    EXPECT_EQ(outer()->get_value() > 0, c.released) << c.name;
    EXPECT_EQ(userScrolls_, c.released ? 1 : 0) << c.name;
    userScrolls_ = 0;
  }
}

TEST_F(InnerScrollHandoffTest, sideways_wheel_turns_scroll_the_diffs_long_lines) {
  stage(100, true);
  const auto sideways = diff_->scroller().get_hadjustment();
  ASSERT_GT(sideways->get_upper(), sideways->get_page_size());
  wheel(1000, 0, false, 1);
  EXPECT_GT(sideways->get_value(), 0);
  EXPECT_EQ(inner()->get_value(), 0);
  EXPECT_EQ(outer()->get_value(), 0);
  // A purely sideways turn claims the latch for neither the diff nor the timeline, so it does not
  // bind vertical turns that may follow.
  EXPECT_EQ(diff_->handoff().router().latch(), std::nullopt);
}

}  // namespace
}  // namespace vessa
