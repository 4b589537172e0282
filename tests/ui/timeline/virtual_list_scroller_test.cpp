/*
 * Drives a real list, its following state and the scroller that joins them, then reads the scroll
 * offset and whether the list still follows its newest row. The list is reversed, so offset 0 is
 * the newest row at the bottom and larger offsets lie towards older rows. Gesture ends and
 * animations go by the test's clock, moved with `advance`, while layout and frames need the main
 * loop to be pumped.
 */
#include "ui/timeline/virtual_list_scroller.h"

#include <gtkmm/label.h>

#include <memory>

#include "ui/gtk_test.h"
#include "ui/kit/frame_end.h"
#include "ui/kit/gdk_owned.h"
#include "ui/kit/virtual_list.h"

namespace vessa {
namespace {

// A reversed list of 300 rows of 80 px in a 400 x 600 window, its following
// rules told by the list itself.
class VirtualListScrollerTest : public test::GtkTest {
 protected:
  void SetUp() override {
    test::GtkTest::SetUp();
    if (IsSkipped()) return;
    ui::VirtualList::Rows rows;
    // Row ids count from the oldest, so a new newest row shifts the others up.
    rows.build = [this](int index) -> Gtk::Widget* {
      auto* row = Gtk::make_managed<Gtk::Label>("row " + std::to_string(count_ - 1 - index));
      row->set_size_request(-1, 80);
      return row;
    };
    // A key names a row, an index its place: with 300 rows index 0 is r299, and after `grow(301)`
    // it is r300 while r299 maps to 301 - 1 - 299 = 1.
    rows.keyForIndex = [this](int index) -> std::optional<std::string> {
      return "r" + std::to_string(count_ - 1 - index);
    };
    rows.indexForKey = [this](const std::string& key) -> std::optional<int> {
      return count_ - 1 - std::stoi(key.substr(1));
    };
    list_ = std::make_unique<ui::VirtualList>(rows, ui::VirtualList::Options{.reversed = true, .center = false});
    TimelineFollowingHooks hooks;
    hooks.afterFrame = [this](std::function<void()> step) { ui::afterNextFrame(*list_, std::move(step)); };
    following_ = std::make_unique<TimelineFollowing>(std::move(hooks), TimelineHistoryHooks{});
    scroller_ = std::make_unique<ui::VirtualListScroller>(*list_, *following_);
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(400, 600);
    window_->add(*list_);
    window_->show_all();
    grow(300);
    ASSERT_TRUE(pumpUntil([&] { return list_->hasScrollPosition() && list_->isDisplayed(0); }));
  }
  // The scroller refers to the list and the following state, so it goes before both, and the
  // window lets go of the list before the list is deleted.
  void TearDown() override {
    scroller_.reset();
    window_.reset();
    list_.reset();
  }

  // One wheel step as a mouse sends it; up shows older rows.
  void wheel(double deltaY, bool stop = false) {
    GdkWindow* target = nullptr;
    // Only built rows have a widget to aim at, so the event goes to the first one found from the
    // newest end.
    for (int index = 0; target == nullptr && index < list_->itemCount(); ++index) {
      if (auto* row = list_->builtRow(index)) target = row->get_window()->gobj();
    }
    ASSERT_NE(target, nullptr);
    const ui::GdkEventPtr event(gdk_event_new(GDK_SCROLL));
    // Freeing the event drops a reference on its window, so the event is given one of its own.
    event->scroll.window = GDK_WINDOW(g_object_ref(target));
    event->scroll.direction = GDK_SCROLL_SMOOTH;
    event->scroll.delta_y = deltaY;
    event->scroll.is_stop = stop;
    event->scroll.x = 200;
    event->scroll.y = 300;
    auto* device = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
    gdk_event_set_device(event.get(), device);
    gdk_event_set_source_device(event.get(), device);
    gtk_main_do_event(event.get());
  }
  void grow(int count) {
    // The row callbacks compute ids from `count_`, so it changes before the list is told of the
    // new count.
    count_ = count;
    list_->setItemCount(count);
  }
  double offset() const { return list_->scrollMetrics().offset; }
  bool following() const { return following_->following()->value(); }

  std::unique_ptr<ui::VirtualList> list_;
  std::unique_ptr<TimelineFollowing> following_;
  std::unique_ptr<ui::VirtualListScroller> scroller_;
  std::unique_ptr<Gtk::Window> window_;
  int count_ = 0;
};

TEST_F(VirtualListScrollerTest, the_readers_wheel_away_stops_following_and_back_to_the_bottom_resumes_it) {
  ASSERT_TRUE(following());
  for (int step = 0; step < 3; ++step) wheel(-1);
  wheel(0, true);
  EXPECT_GT(offset(), 24);
  EXPECT_FALSE(following());
  EXPECT_EQ(following_->userScrollEpoch()->value(), 1) << "one gesture for the whole wheel run";

  // New rows below the reader leave the rows read where they are.
  const double before = offset();
  grow(301);
  EXPECT_GT(offset(), before) << "kept in place, so farther from the newest row";
  EXPECT_FALSE(following());

  for (int step = 0; step < 10 && offset() > 0; ++step) wheel(1);
  wheel(0, true);
  EXPECT_EQ(offset(), 0);
  EXPECT_TRUE(following());
  grow(302);
  EXPECT_EQ(offset(), 0) << "following keeps the newest row in view";
  EXPECT_TRUE(list_->isDisplayed(0));
}

TEST_F(VirtualListScrollerTest, a_wheel_that_sends_no_stop_ends_its_gesture_once_it_rests) {
  wheel(-1);
  EXPECT_TRUE(following_->userGestureArmed());
  // No stop event is sent; the pause alone ends the gesture, so the next step opens a second one
  // and the epoch reads 2.
  advance(milliseconds(200));
  EXPECT_FALSE(following_->userGestureArmed());
  wheel(-1);
  EXPECT_EQ(following_->userScrollEpoch()->value(), 2);
}

TEST_F(VirtualListScrollerTest, jump_to_latest_animates_home_over_250_ms_and_the_list_follows_again) {
  for (int step = 0; step < 8; ++step) wheel(-1);
  wheel(0, true);
  ASSERT_FALSE(following());
  const double away = offset();
  ASSERT_LT(away, 3 * 600) << "near enough to animate";
  following_->resumeFollowing();
  EXPECT_TRUE(following());
  advance(milliseconds(125));
  ASSERT_TRUE(pumpUntil([&] { return offset() < away; }));
  EXPECT_GT(offset(), 0) << "half way it is still moving";
  // 125 + 130 = 255 ms, just past the 250 ms the animation lasts.
  advance(milliseconds(130));
  ASSERT_TRUE(pumpUntil([&] { return !following_->programmaticScrollActive(); }));
  EXPECT_EQ(offset(), 0);
  grow(301);
  EXPECT_EQ(offset(), 0);
}

TEST_F(VirtualListScrollerTest, a_scroll_to_an_older_item_centres_it_and_ends_following) {
  following_->scrollToBottomUpIndex(40);
  // Two frames, then 300 ms of animation on the test's clock.
  for (int i = 0; i < 60 && following_->programmaticScrollActive(); ++i) {
    advance(milliseconds(20));
    // The condition never holds, so this only runs the main loop for 20 ms to let frames happen;
    // the test's clock is moved separately. Sixty rounds cap the wait at 1200 ms on that clock.
    pumpUntil([] { return false; }, milliseconds(20));
  }
  ASSERT_FALSE(following_->programmaticScrollActive());
  ASSERT_TRUE(list_->isDisplayed(40));
  const auto place = list_->placeOf(40);
  // An 80 px row centred in a 600 px viewport has a leading margin of 260, and 260 + 40 = 300 is
  // the viewport's middle.
  EXPECT_NEAR(place.leadingMargin + place.extent / 2, place.viewportExtent / 2, 2);
  EXPECT_FALSE(following());
}

}  // namespace
}  // namespace vessa
