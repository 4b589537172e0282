#include "ui/frame/pane_strip.h"

#include <chrono>
#include <cstdint>

#include "pane_strip_fixture.h"
#include "state/navigation/active_navigation_writer.h"

namespace vessa {
namespace {

using std::chrono::milliseconds;
using Pane = test::StripTestPane;

class PaneStripTest : public test::PaneStripFixture {
 protected:
  std::int64_t stored() {
    const auto row = run(database().devicePreferencesRow());
    return row ? row->narrowSwipeHintDismissals : 0;
  }

  // A pointer event to the pane's own window at (x, y) of the strip, which
  // stays put on screen while the pane's window moves with the strip.
  void pointer(Pane& pane, GdkEventType type, double x, double y) {
    int paneX = 0, paneY = 0;
    strip_->translate_coordinates(pane.box, static_cast<int>(x), static_cast<int>(y), paneX, paneY);
    time_ += 16;
    sendPointer(pane.box.get_window()->gobj(), type, paneX, paneY, time_);
  }
  // A drag in even steps from (x, y) by (dx, dy), 16 ms apart, released
  // where it ends after `pause`; pressed on `pane`, which keeps the pointer.
  void drag(Pane& pane, double x, double y, double dx, double dy, guint32 pause = 0) {
    constexpr int steps = 10;
    pointer(pane, GDK_BUTTON_PRESS, x, y);
    for (int step = 1; step <= steps; ++step) {
      pointer(pane, GDK_MOTION_NOTIFY, x + dx * step / steps, y + dy * step / steps);
    }
    time_ += pause;
    pointer(pane, GDK_BUTTON_RELEASE, x + dx, y + dy);
  }

  guint32 time_ = 1000;
};

TEST_F(PaneStripTest, lays_the_panes_side_by_side_and_gives_the_same_ones_back) {
  openStrip(true);
  EXPECT_EQ(rail().box.get_allocated_width(), 90);
  EXPECT_EQ(list().box.get_allocated_width(), kWidth - 90);
  EXPECT_EQ(detail().box.get_allocated_width(), kWidth);
  EXPECT_EQ(detail().box.get_allocated_height(), rail().box.get_allocated_height());
  int detailX = 0, unused = 0;
  detail().box.translate_coordinates(list().box, 0, 0, detailX, unused);
  EXPECT_EQ(detailX, kWidth - 90) << "the detail page starts where the list ends";

  strip_->release();
  for (auto* pane : {&rail().box, &list().box, &detail().box}) EXPECT_EQ(pane->get_parent(), nullptr);

  // Handed to another strip as the frame does when it turns narrow again.
  ui::PaneStrip other(*context_);
  other.adopt({&rail().box, &list().box, &detail().box});
  for (auto* pane : {&rail().box, &list().box, &detail().box}) EXPECT_TRUE(pane->is_ancestor(other));
  other.release();
}

TEST_F(PaneStripTest, a_fresh_placement_jumps_to_its_page_and_a_move_from_the_frame_animates) {
  openStrip(false);
  EXPECT_EQ(strip_->offset(), kWidth) << "signed out, the detail shows at once, on a clock at rest";
  EXPECT_TRUE(strip_->atDetail());

  // A new width (a turned device) places it afresh, again without moving
  // the clock.
  window_->resize(500, 500);
  ASSERT_TRUE(pumpUntil([&] { return detail().box.get_allocated_width() == 500; }));
  pumpFrames(3);
  EXPECT_EQ(strip_->offset(), 500);

  strip_->moveStrip(ui::StripPage::list, true);
  pumpFrames(2);
  EXPECT_EQ(strip_->offset(), 500) << "an animated move waits for the clock";
  advance(milliseconds(140));
  pumpFrames(2);
  EXPECT_NEAR(strip_->offset(), 250, 2) << "half way at half time";
  advance(milliseconds(140));
  pumpFrames(2);
  EXPECT_EQ(strip_->offset(), 0);
  EXPECT_FALSE(strip_->atDetail());
  EXPECT_EQ(strip_->page(), ui::StripPage::list);

  strip_->requestReposition();
  pumpFrames(3);
  EXPECT_EQ(strip_->offset(), 500) << "placed afresh on the signed-out page";
}

TEST_F(PaneStripTest, a_horizontal_drag_is_taken_and_snaps_to_the_next_page) {
  openStrip(true);
  ASSERT_EQ(strip_->offset(), 0) << "signed in with no session: the list";

  drag(list(), 250, 200, -120, 10);
  EXPECT_TRUE(list().cancelled) << "the strip took the drag from the pane";
  ASSERT_TRUE(animateUntil([&] { return strip_->offset() == kWidth; })) << strip_->offset();
  EXPECT_EQ(strip_->page(), ui::StripPage::detail);

  // Short of half the width and held still before the release: back.
  time_ += 500;
  drag(detail(), 100, 200, 150, 0, 300);
  ASSERT_TRUE(animateUntil([&] { return strip_->offset() == kWidth; })) << strip_->offset();
  EXPECT_EQ(stored(), 0) << "the strip stayed on the detail: nothing learned";

  // Past half the width, held still: on to the list, and the user has shown
  // they know the swipe.
  time_ += 500;
  drag(detail(), 50, 200, 250, -30, 300);
  ASSERT_TRUE(animateUntil([&] { return strip_->offset() == 0; })) << strip_->offset();
  EXPECT_EQ(strip_->page(), ui::StripPage::list);
  EXPECT_EQ(stored(), 3);
}

TEST_F(PaneStripTest, a_drag_more_down_than_across_stays_with_the_pane) {
  openStrip(true);
  drag(list(), 200, 100, 30, 40);
  EXPECT_FALSE(list().cancelled);
  EXPECT_EQ(list().followedDy, 40) << "the pane followed the whole drag";
  animateUntil([] { return false; }, milliseconds(400));
  EXPECT_EQ(strip_->offset(), 0);
  EXPECT_EQ(strip_->page(), ui::StripPage::list);
}

TEST_F(PaneStripTest, follows_the_navigation_but_holds_a_project_just_chosen_on_its_list) {
  openStrip(true);
  for (const char* id : {"p1", "p2"}) {
    run(database().upsertProject({id, id, "local", std::string("/w/") + id, std::nullopt, std::nullopt}, "user-1",
                                 false));
  }
  auto writer = container_->read(activeNavigationWriterProvider);
  const auto settlesAt = [&](double offset) {
    return animateUntil([&] { return strip_->offset() == offset && !strip_->pendingProjectFollow(); });
  };
  run(writer->record("p1"));
  ASSERT_TRUE(settlesAt(0));

  // Selected here or on another device alike.
  run(writer->record("p1", "agent", "s1"));
  EXPECT_TRUE(settlesAt(kWidth)) << strip_->offset();
  run(writer->clearProjectSession("p1"));
  EXPECT_TRUE(settlesAt(0)) << strip_->offset();

  // p2 remembers a session; chosen from the rail, its list shows first.
  run(writer->record("p2", "agent", "s9"));
  ASSERT_TRUE(settlesAt(kWidth));
  run(writer->record("p1"));
  ASSERT_TRUE(settlesAt(0));
  strip_->setPendingProjectFollow("p2");
  run(writer->record("p2"));
  ASSERT_TRUE(pumpUntil([&] { return container_->read(navFinalProvider)->selectedSessionId == "s9"; }))
      << "the remembered session comes back once the project's navigation has loaded";
  EXPECT_TRUE(settlesAt(0)) << "held on the list: " << strip_->offset();
  animateUntil([] { return false; }, std::chrono::milliseconds(400));
  EXPECT_EQ(strip_->offset(), 0);
}

}  // namespace
}  // namespace vessa
