/*
 * Sends synthetic GDK scroll and pointer events through GTK's main dispatcher to check how a
 * sideways scroller shares motion with the vertical list around it. Each test calls open() first,
 * which maps a fresh window and sets the child, scroller and outer list that the other helpers
 * work on. Motion the scroller takes shows in its offset, and motion it leaves shows in the outer
 * list's adjustment. The expected numbers follow from a view 300 wide: a child of 900 hides 600, a
 * child of 200 hides nothing.
 */
#include "ui/kit/sideways_scroller.h"

#include <gtkmm/adjustment.h>
#include <gtkmm/box.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/window.h>

#include <cmath>
#include <memory>
#include <string>

#include "ui/gtk_test.h"

namespace vessa {
namespace {

// A 300 wide scroller over a child of the given width, first in a column
// inside a vertical scrolled window, as a code block sits in a chat.
class SidewaysScrollerTest : public test::GtkTest {
 protected:
  // Can run more than once in a test: replacing window_ destroys the previous window with its
  // managed widgets, so the raw pointers from an earlier call must not be kept.
  void open(int childWidth) {
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(300, 300);
    child_ = Gtk::make_managed<Gtk::DrawingArea>();
    child_->set_size_request(childWidth, 40);
    child_->add_events(Gdk::BUTTON_PRESS_MASK);
    scroller_ = Gtk::make_managed<ui::SidewaysScroller>();
    scroller_->add(*child_);
    auto* tall = Gtk::make_managed<Gtk::DrawingArea>();
    // Far taller than the window's 300, so the outer list has room to scroll down.
    tall->set_size_request(-1, 2000);
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    column->pack_start(*scroller_, Gtk::PACK_SHRINK);
    column->pack_start(*tall, Gtk::PACK_SHRINK);
    outer_ = Gtk::make_managed<Gtk::ScrolledWindow>();
    outer_->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    outer_->add(*column);
    window_->add(*outer_);
    window_->show_all();
    // A GTK 3 widget reports a width of 1 until its first allocation, and scroll() needs the
    // child's GdkWindow, so both are waited for.
    ASSERT_TRUE(pumpUntil([&] { return scroller_->get_allocated_width() > 1 && child_->get_mapped(); }));
  }

  // A scroll as the window system sends it, over the child's window.
  void scroll(GdkScrollDirection direction, double dx = 0, double dy = 0, bool shift = false) {
    GdkEvent* event = gdk_event_new(GDK_SCROLL);
    // gdk_event_free() drops a reference on the event's window, so the event must hold one of its
    // own.
    event->scroll.window = GDK_WINDOW(g_object_ref(child_->get_window()->gobj()));
    event->scroll.direction = direction;
    event->scroll.delta_x = dx;
    event->scroll.delta_y = dy;
    event->scroll.state = shift ? GDK_SHIFT_MASK : GdkModifierType(0);
    event->scroll.x = event->scroll.y = 10;
    GdkDevice* mouse = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
    gdk_event_set_device(event, mouse);
    gdk_event_set_source_device(event, mouse);
    // The dispatcher offers the event to the child and then to its parents in turn, which is how a
    // scroll the scroller leaves alone reaches the outer list.
    gtk_main_do_event(event);
    gdk_event_free(event);
  }

  // The input window along the scroller's foot.
  GdkWindow* band() {
    // The peeked list belongs to GDK and must not be freed. A null result means there is no bar to
    // drag.
    GList* children = gdk_window_peek_children(scroller_->get_window()->gobj());
    for (GList* it = children; it != nullptr; it = it->next) {
      auto* window = static_cast<GdkWindow*>(it->data);
      if (gdk_window_is_input_only(window) && gdk_window_is_visible(window)) return window;
    }
    return nullptr;
  }
  // x counts from the given window's left edge. Motion always claims that button 1 is held, even
  // after a release, so the scroller has to end the drag on the release event itself.
  void pointer(GdkEventType type, GdkWindow* window, double x) {
    GdkEvent* event = gdk_event_new(type);
    GdkDevice* mouse = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
    if (type == GDK_MOTION_NOTIFY) {
      event->motion.window = GDK_WINDOW(g_object_ref(window));
      event->motion.x = x;
      event->motion.y = 5;
      event->motion.state = GDK_BUTTON1_MASK;
    } else {
      event->button.window = GDK_WINDOW(g_object_ref(window));
      event->button.button = 1;
      event->button.x = x;
      event->button.y = 5;
    }
    gdk_event_set_device(event, mouse);
    gdk_event_set_source_device(event, mouse);
    gtk_main_do_event(event);
    gdk_event_free(event);
  }

  // The child's left edge as the scroller sees it, which goes negative as the content moves: an
  // offset of 600 puts it at -600.
  int childX() {
    int x = 0, y = 0;
    child_->translate_coordinates(*scroller_, 0, 0, x, y);
    return x;
  }
  double listOffset() { return outer_->get_vadjustment()->get_value(); }

  std::unique_ptr<Gtk::Window> window_;
  Gtk::DrawingArea* child_ = nullptr;
  ui::SidewaysScroller* scroller_ = nullptr;
  Gtk::ScrolledWindow* outer_ = nullptr;
};

TEST_F(SidewaysScrollerTest, sideways_motion_moves_a_wider_child_and_up_and_down_go_to_the_list_around) {
  struct Case {
    std::string name;
    GdkScrollDirection direction;
    double dx, dy;
    bool shift;
    bool sideways;
  };
  const Case cases[] = {
      {"touchpad sideways", GDK_SCROLL_SMOOTH, 1, 0, false, true},
      {"touchpad down", GDK_SCROLL_SMOOTH, 0, 1, false, false},
      {"Shift with a smooth wheel", GDK_SCROLL_SMOOTH, 0, 1, true, true},
      {"wheel tilted right", GDK_SCROLL_RIGHT, 0, 0, false, true},
      {"wheel down", GDK_SCROLL_DOWN, 0, 0, false, false},
      {"Shift with the wheel", GDK_SCROLL_DOWN, 0, 0, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new window for each case, so both offsets start at 0.
    open(900);
    EXPECT_EQ(scroller_->contentWidth(), 900);
    EXPECT_EQ(scroller_->maxOffset(), 600);
    EXPECT_EQ(scroller_->get_allocated_height(), 40) << "as tall as its child";
    scroll(c.direction, c.dx, c.dy, c.shift);
    if (c.sideways) {
      EXPECT_GT(scroller_->offset(), 0);
      EXPECT_EQ(listOffset(), 0) << "the scroller took the motion";
      // The offset changes at once but the child moves only with a later layout, hence the wait.
      // Allocations are whole pixels, hence the rounding.
      ASSERT_TRUE(pumpUntil([&] { return childX() == -std::lround(scroller_->offset()); }));
    } else {
      EXPECT_EQ(scroller_->offset(), 0);
      EXPECT_TRUE(pumpUntil([&] { return listOffset() > 0; })) << "the list around scrolled";
    }
  }
}

TEST_F(SidewaysScrollerTest, a_child_that_fits_fills_the_width_and_never_moves) {
  open(200);
  // The child asked for 200 and is stretched to the whole view.
  EXPECT_EQ(child_->get_allocated_width(), 300);
  EXPECT_EQ(scroller_->maxOffset(), 0);
  scroll(GDK_SCROLL_SMOOTH, 1, 0);
  scroller_->setOffset(50);
  EXPECT_EQ(scroller_->offset(), 0);
  EXPECT_EQ(band(), nullptr) << "no bar to drag";
}

TEST_F(SidewaysScrollerTest, the_offset_stays_within_the_child_and_the_bar_drags_it_across) {
  open(900);
  scroller_->setOffset(10'000);
  EXPECT_EQ(scroller_->offset(), 600);
  scroller_->setOffset(-5);
  EXPECT_EQ(scroller_->offset(), 0);

  GdkWindow* bar = band();
  ASSERT_NE(bar, nullptr);
  // The bar is a third of the view (300 of 900), so 200 of travel span the
  // 600 hidden.
  pointer(GDK_BUTTON_PRESS, bar, 50);
  // The pointer moves 100 of the 200 of travel, so half of the 600 hidden is passed.
  pointer(GDK_MOTION_NOTIFY, bar, 150);
  EXPECT_NEAR(scroller_->offset(), 300, 1);
  pointer(GDK_BUTTON_RELEASE, bar, 150);
  // Were the drag still on, 200 from the press at 50 would give an offset of 600.
  pointer(GDK_MOTION_NOTIFY, bar, 250);
  EXPECT_NEAR(scroller_->offset(), 300, 1) << "released, the pointer no longer drags";

  // A press beside the bar brings the bar's middle under it.
  pointer(GDK_BUTTON_PRESS, bar, 280);
  // At offset 300 the bar covers 100 to 200. Centred on 280 it would start at 230, past its last
  // position of 200, so the offset ends at 600.
  pointer(GDK_BUTTON_RELEASE, bar, 280);
  EXPECT_EQ(scroller_->offset(), 600);
}

}  // namespace
}  // namespace vessa
