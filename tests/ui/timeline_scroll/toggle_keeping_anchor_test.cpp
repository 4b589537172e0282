/*
 * Checks that folding a tile open or shut inside a scrolled column leaves its header at the same
 * place on screen. SetUp builds a 300 px high window whose column holds the tile between two 600
 * px fillers, so there is room to scroll both ways. The scrolling tests note the header's
 * position, tap it, wait for frames, then compare position and scroll value. The last test calls
 * the toggle helper directly on a widget with no scroller around it.
 */
#include "ui/timeline_scroll/toggle_keeping_anchor.h"

#include <memory>

#include <gtkmm/adjustment.h>
#include <gtkmm/box.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/window.h>

#include "l10n/gen/app_localizations.h"
#include "ui/chat_bubbles/chat_tiles.h"
#include "ui/gtk_test.h"

namespace vessa {
namespace {

class ToggleKeepingAnchorTest : public test::GtkTest {
 protected:
  void SetUp() override {
    GtkTest::SetUp();
    // The base SetUp may skip the test, and no widgets must be built then.
    if (IsSkipped()) return;
    stage_ = std::make_unique<Stage>();
    stage_->window.set_default_size(400, 300);
    stage_->scroller.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    stage_->above.set_size_request(-1, 600);
    stage_->below.set_size_request(-1, 600);
    ThinkingBlock block("t1", std::nullopt, std::string(3000, 'x'));
    tile_ = Gtk::make_managed<ui::ThinkingTile>(block, AppTheme::light(0xFF4682B4), L10nContext());
    stage_->column.pack_start(stage_->above, Gtk::PACK_SHRINK);
    stage_->column.pack_start(*tile_, Gtk::PACK_SHRINK);
    stage_->column.pack_start(stage_->below, Gtk::PACK_SHRINK);
    stage_->scroller.add(stage_->column);
    stage_->window.add(stage_->scroller);
    stage_->window.show_all();
    ASSERT_TRUE(pumpUntil([&] { return tile_->header().get_allocated_height() > 0; }));
  }

  // Measured from the scroller's top edge, so the result shifts with the scroll value as well as
  // with the layout above the header.
  double headerOnScreen() {
    int x = 0, y = 0;
    tile_->header().translate_coordinates(stage_->scroller, 0, 0, x, y);
    return y;
  }
  Glib::RefPtr<Gtk::Adjustment> vertical() { return stage_->scroller.get_vadjustment(); }
  // Lets the frame after a toggle lay out and paint.
  void settleFrames() {
    GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(stage_->window.gobj()));
    const gint64 before = gdk_frame_clock_get_frame_counter(clock);
    // A frame is only made for something to draw: asked for each round, so
    // a loaded machine that merged the first requests still gets three.
    ASSERT_TRUE(pumpUntil([&] {
      // From a counter of 10 this waits for 13, which makes three new frames.
      if (gdk_frame_clock_get_frame_counter(clock) > before + 2) return true;
      stage_->window.queue_draw();
      return false;
    }));
  }

  // Made once GTK is up, which SetUp sees to.
  struct Stage {
    Gtk::Window window;
    Gtk::ScrolledWindow scroller;
    Gtk::Box column{Gtk::ORIENTATION_VERTICAL};
    Gtk::Box above;
    Gtk::Box below;
  };
  std::unique_ptr<Stage> stage_;
  // Owned by the stage's column, so it is valid while stage_ lives.
  ui::ThinkingTile* tile_ = nullptr;
};

TEST_F(ToggleKeepingAnchorTest, opening_upwards_keeps_the_header_where_it_was_on_screen) {
  // Puts the header roughly 100 px down the view: the 600 px filler less the scroll of 500.
  vertical()->set_value(500);
  settleFrames();
  const double before = headerOnScreen();
  ASSERT_GT(before, 0);
  ASSERT_LT(before, 300);

  tile_->tapHeader();
  settleFrames();
  ASSERT_TRUE(tile_->expanded());
  const double added = tile_->body().get_allocated_height();
  ASSERT_GT(added, 20);
  EXPECT_NEAR(headerOnScreen(), before, 1);
  // With a body of 200 px the value may lie from 700 to 704.
  EXPECT_NEAR(vertical()->get_value(), 500 + added + 2, 2) << "the list scrolls by the height added above";

  tile_->tapHeader();
  settleFrames();
  EXPECT_FALSE(tile_->expanded());
  EXPECT_NEAR(headerOnScreen(), before, 1);
  EXPECT_NEAR(vertical()->get_value(), 500, 1);
}

TEST_F(ToggleKeepingAnchorTest, at_the_scroll_limit_the_jump_is_clamped) {
  tile_->tapHeader();
  settleFrames();
  vertical()->set_value(100);
  settleFrames();
  const double before = headerOnScreen();
  // Closing would need a scroll above the top: the header moves up instead.
  tile_->tapHeader();
  settleFrames();
  // With a body of 300 px, closing from 100 would need -200; the value stops at 0 and the header
  // rises by about the missing 200.
  EXPECT_EQ(vertical()->get_value(), 0);
  EXPECT_LT(headerOnScreen(), before - 50);
}

TEST_F(ToggleKeepingAnchorTest, outside_a_scrolled_window_it_only_toggles) {
  Gtk::Window bare;
  Gtk::Box box;
  bool toggled = false;
  bare.add(box);
  bare.show_all();
  // The result is checked without pumping, so the callback must run before the call returns.
  ui::toggleKeepingAnchor(box, [&] { toggled = true; });
  EXPECT_TRUE(toggled);
}

}  // namespace
}  // namespace vessa
