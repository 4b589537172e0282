/*
 * Feeds hand-built GDK events to the view that turns pointer, wheel, touchpad and touchscreen
 * input into messages for the host or into local zoom. The fixture shows the view at a fixed size,
 * and its callbacks write each message as a short string into sent_, which the tests compare in
 * full and in order. Events go straight into GTK's dispatcher, so what they cause can be read as
 * soon as the call returns, except for gestures that end on a timer. Mouse, wheel and touchpad
 * cases run from one table; layout, the quiet touchpad and the touchscreen have tests of their
 * own.
 */
#include "ui/virtual_display/display_video_gestures_view.h"

#include <gdk/gdkx.h>
#include <gtest/gtest.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/window.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/memory/gobject_ptr.h"
#include "ui/gtk_test.h"
#include "ui/kit/gdk_owned.h"

namespace vessa {
namespace {

// A 1000 x 540 view of a 1920 x 1080 frame: the picture is drawn 960 x 540
// between bars of 20 units, so one view unit is two remote pixels.
constexpr int kViewWidth = 1000;
// Positions are sent as fractions of the picture, not of the view: x is (x - 20) / 960 and y is y
// / 540. So 500 gives 0.5, 740 gives 0.75 and 260 gives 0.25, while 5 lies in the left bar and is
// held at 0. The expected strings rest on these two sizes.
constexpr int kViewHeight = 540;

// Rounds to three decimals so that tiny floating-point differences do not break a string
// comparison; %g then drops trailing zeros, giving "0.5" and "-240". Adding 0.0 turns a negative
// zero into a plain one, which would otherwise print as "-0".
std::string rounded(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", std::round(value * 1000) / 1000 + 0.0);
  return text;
}

// One raw event as the window system hands it over.
struct RawEvent {
  // The kind decides which of the fields below are read; send ignores the rest, so a case names
  // just those that matter to it.
  enum Kind { press, release, doublePress, motion, wheelDown, smooth, pinch } kind;
  double x = 0;
  double y = 0;
  // Milliseconds, as in GDK. It is set by the case and not taken from a clock, so the spacing of
  // clicks is exact.
  guint32 time = 0;
  guint button = GDK_BUTTON_PRIMARY;
  bool fromTouchpad = false;
  double dx = 0;  // smooth deltas, or the pinch's focal movement
  double dy = 0;
  bool stop = false;
  GdkTouchpadGesturePhase phase = GDK_TOUCHPAD_GESTURE_PHASE_BEGIN;
  double scale = 1;
};

class DisplayVideoGesturesViewTest : public test::GtkTest {
 protected:
  void TearDown() override {
    window_.reset();
    // The made-up devices belong to the window's display, so they are let go after the window and
    // before the base class cleans up.
    touchpad_.reset();
    touchscreen_.reset();
    GtkTest::TearDown();
  }

  // Builds a new window and view, replacing those of an earlier call, and so starts with fresh
  // zoom and gesture state. It does not clear sent_ or pointerDowns_; a test that calls it
  // repeatedly does that itself.
  void show(DisplayTwoFingerMode mode) {
    ui::DisplayVideoGesturesParams params;
    // Gives strings such as "down 0.5 0.5 n1": the kind, the position and the click count.
    params.sendInput = [this](const std::string& kind, double x, double y, std::int64_t n) {
      sent_.push_back(kind + " " + rounded(x) + " " + rounded(y) + " n" + std::to_string(n));
    };
    // A scroll carries position, then deltas, and ends in "finish" when it is the last of its
    // gesture.
    params.sendScroll = [this](double x, double y, double dx, double dy, bool finish) {
      sent_.push_back("scroll " + rounded(x) + " " + rounded(y) + " " + rounded(dx) + " " + rounded(dy) +
                      (finish ? " finish" : ""));
    };
    params.remoteWidth = 1920;
    params.remoteHeight = 1080;
    params.aspectRatio = 1920.0 / 1080.0;
    params.twoFingerMode = mode;
    params.onPointerDown = [this] { ++pointerDowns_; };
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(kViewWidth, kViewHeight);
    picture_ = Gtk::make_managed<Gtk::DrawingArea>();
    view_ = Gtk::make_managed<ui::DisplayVideoGesturesView>(params, *picture_);
    window_->add(*view_);
    window_->show_all();
    // Waits for the exact size as well as for mapping, because an event sent before the layout has
    // settled would be measured against another rectangle.
    ASSERT_TRUE(pumpUntil([&] {
      return view_->get_mapped() && view_->get_allocated_width() == kViewWidth &&
             view_->get_allocated_height() == kViewHeight;
    }));
  }

  // A touchpad or touchscreen as X11's input extension describes one, for
  // events whose source the view reads; the seat has none under Xvfb.
  GObjectPtr<GdkDevice> inputDevice(GdkInputSource source, int id) {
    GdkDisplay* display = view_->get_display()->gobj();
    // The input source is the property that matters here, as it tells a touchpad or touchscreen
    // from a mouse. The property list has to end in a null pointer.
    return GObjectPtr<GdkDevice>(GDK_DEVICE(g_object_new(
        GDK_TYPE_X11_DEVICE_XI2, "name", "test device", "type", GDK_DEVICE_TYPE_SLAVE, "input-source", source,
        "input-mode", GDK_MODE_SCREEN, "has-cursor", FALSE, "display", display, "device-id", id, nullptr)));
  }
  GdkDevice* touchpad() {
    // Made on first use because it needs the display of view_, so show has to come first. It is
    // then kept, so that the events of one gesture share a source device.
    if (!touchpad_) touchpad_ = inputDevice(GDK_SOURCE_TOUCHPAD, 4242);
    return touchpad_.get();
  }

  // One finger of a touchscreen on the view.
  void touch(GdkEventType type, double x, double y, guint32 time) {
    if (!touchscreen_) touchscreen_ = inputDevice(GDK_SOURCE_TOUCHSCREEN, 4243);
    GdkWindow* window = ownInputWindow(*view_);
    // The pointer frees the event at the end of the scope, and freeing a GDK event also drops a
    // reference to its window. Hence the extra reference taken on the next line; without it every
    // event would cost the window one of its own.
    const ui::GdkEventPtr event(gdk_event_new(type));
    event->touch.window = GDK_WINDOW(g_object_ref(window));
    event->touch.x = x;
    event->touch.y = y;
    event->touch.time = time;
    // An opaque id that is compared and not dereferenced. The same value in begin, update and end
    // makes them one finger.
    event->touch.sequence = reinterpret_cast<GdkEventSequence*>(GUINT_TO_POINTER(1));
    event->touch.emulating_pointer = TRUE;
    // The event's device is the seat's pointer, as for real input, while the source device names
    // the hardware behind it.
    gdk_event_set_device(event.get(), gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(window))));
    gdk_event_set_source_device(event.get(), touchscreen_.get());
    // Dispatches at once, without passing through the display's queue.
    gtk_main_do_event(event.get());
  }

  // Needs a view already shown, since the event is addressed to the view's own input window.
  void send(const RawEvent& raw) {
    GdkWindow* window = ownInputWindow(*view_);
    ASSERT_NE(window, nullptr);
    GdkDisplay* display = gdk_window_get_display(window);
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    switch (raw.kind) {
      case RawEvent::press:
        sendPointerWithState(window, display, GDK_BUTTON_PRESS, raw.x, raw.y, raw.button, 0, raw.time);
        return;
      case RawEvent::release:
        // The state of a button event describes the moment before it, so a release still has its
        // button's mask set while a press has none.
        sendPointerWithState(window, display, GDK_BUTTON_RELEASE, raw.x, raw.y, raw.button,
                             raw.button == GDK_BUTTON_PRIMARY ? GDK_BUTTON1_MASK : GDK_BUTTON3_MASK, raw.time);
        return;
      case RawEvent::doublePress:
        sendPointerWithState(window, display, GDK_2BUTTON_PRESS, raw.x, raw.y, raw.button, 0, raw.time);
        return;
      case RawEvent::motion:
        // Carries no button mask, so a drag is followed from the press the view has seen.
        sendPointerWithState(window, display, GDK_MOTION_NOTIFY, raw.x, raw.y, 0, 0, raw.time);
        return;
      case RawEvent::wheelDown:
      case RawEvent::smooth: {
        const ui::GdkEventPtr event(gdk_event_new(GDK_SCROLL));
        event->scroll.window = GDK_WINDOW(g_object_ref(window));
        event->scroll.x = raw.x;
        event->scroll.y = raw.y;
        event->scroll.time = raw.time;
        // A wheel notch is told by its direction alone; the deltas count for smooth scrolling.
        event->scroll.direction = raw.kind == RawEvent::wheelDown ? GDK_SCROLL_DOWN : GDK_SCROLL_SMOOTH;
        event->scroll.delta_x = raw.dx;
        event->scroll.delta_y = raw.dy;
        event->scroll.is_stop = raw.stop;
        gdk_event_set_device(event.get(), pointer);
        // The same smooth event can come from a mouse or a touchpad, and the source device is what
        // tells them apart. From a mouse each delta is a finished scroll, from a touchpad it is
        // part of a longer one.
        gdk_event_set_source_device(event.get(), raw.fromTouchpad ? touchpad() : pointer);
        gtk_main_do_event(event.get());
        return;
      }
      case RawEvent::pinch: {
        const ui::GdkEventPtr event(gdk_event_new(GDK_TOUCHPAD_PINCH));
        event->touchpad_pinch.window = GDK_WINDOW(g_object_ref(window));
        event->touchpad_pinch.phase = raw.phase;
        event->touchpad_pinch.n_fingers = 2;
        event->touchpad_pinch.x = raw.x;
        event->touchpad_pinch.y = raw.y;
        event->touchpad_pinch.dx = raw.dx;
        event->touchpad_pinch.dy = raw.dy;
        event->touchpad_pinch.scale = raw.scale;
        event->touchpad_pinch.time = raw.time;
        gdk_event_set_device(event.get(), pointer);
        gdk_event_set_source_device(event.get(), touchpad());
        gtk_main_do_event(event.get());
        return;
      }
    }
  }

  // Owns view_ and picture_ through GTK's parent and child ties, so both raw pointers are valid
  // just as long as this window is.
  std::unique_ptr<Gtk::Window> window_;
  GObjectPtr<GdkDevice> touchpad_;
  GObjectPtr<GdkDevice> touchscreen_;
  Gtk::DrawingArea* picture_ = nullptr;
  ui::DisplayVideoGesturesView* view_ = nullptr;
  std::vector<std::string> sent_;
  int pointerDowns_ = 0;
};

// The default times of press and release lie 50 ms apart, which makes the pair a quick click.
RawEvent press(double x, double y, guint32 time = 1000, guint button = GDK_BUTTON_PRIMARY) {
  return {.kind = RawEvent::press, .x = x, .y = y, .time = time, .button = button};
}
RawEvent release(double x, double y, guint32 time = 1050, guint button = GDK_BUTTON_PRIMARY) {
  return {.kind = RawEvent::release, .x = x, .y = y, .time = time, .button = button};
}
RawEvent touchpadScroll(double dy, bool stop = false) {
  return {.kind = RawEvent::smooth, .x = 500, .y = 270, .fromTouchpad = true, .dy = dy, .stop = stop};
}
// The scale is measured against the start of the pinch, so an update and an end that both say 2
// leave the zoom at 2, not 4.
RawEvent pinch(GdkTouchpadGesturePhase phase, double scale, double dx = 0) {
  return {.kind = RawEvent::pinch, .x = 500, .y = 270, .dx = dx, .phase = phase, .scale = scale};
}

TEST_F(DisplayVideoGesturesViewTest, raw_events_become_the_hosts_input_or_the_local_zoom) {
  struct Case {
    const char* name;
    DisplayTwoFingerMode mode;
    std::vector<RawEvent> events;
    std::vector<std::string> sent;
    int pointerDowns;
    double zoom;
  };
  using enum DisplayTwoFingerMode;
  // Scroll amounts are in remote pixels, two per view unit, with the sign turned round: a notch is
  // 120 units and gives -240, and touchpad deltas of 0.5 and 0.25 give -120 and -60. A pinch's
  // movement keeps its sign, so 10 becomes 20.
  const std::vector<Case> cases = {
      {"a wheel notch down is 120 units, sent against the wheel",
       viewport,
       {{.kind = RawEvent::wheelDown, .x = 500, .y = 270}},
       {"scroll 0.5 0.5 0 -240 finish"},
       0,
       1},
      {"a smooth mouse delta of 1.0 is one notch",
       viewport,
       {{.kind = RawEvent::smooth, .x = 500, .y = 270, .dy = 1}},
       {"scroll 0.5 0.5 0 -240 finish"},
       0,
       1},
      {"a wheel over the bar scrolls at the picture's edge",
       viewport,
       {{.kind = RawEvent::wheelDown, .x = 5, .y = 270}},
       {"scroll 0 0.5 0 -240 finish"},
       0,
       1},
      {"a touchpad scroll pans the host until its stop event",
       remote,
       {touchpadScroll(0.5), touchpadScroll(0.25), touchpadScroll(0, true)},
       {"scroll 0.5 0.5 0 -120", "scroll 0.5 0.5 0 -60", "scroll 0.5 0.5 0 0 finish"},
       0,
       1},
      {"a touchpad pinch zooms the picture and sends nothing",
       viewport,
       {pinch(GDK_TOUCHPAD_GESTURE_PHASE_BEGIN, 1), pinch(GDK_TOUCHPAD_GESTURE_PHASE_UPDATE, 2),
        pinch(GDK_TOUCHPAD_GESTURE_PHASE_END, 2)},
       {},
       0,
       2},
      {"a touchpad pinch in touch mode sends only its pan",
       remote,
       {pinch(GDK_TOUCHPAD_GESTURE_PHASE_BEGIN, 1), pinch(GDK_TOUCHPAD_GESTURE_PHASE_UPDATE, 2, 10),
        pinch(GDK_TOUCHPAD_GESTURE_PHASE_END, 2)},
       {"scroll 0.5 0.5 20 0", "scroll 0.5 0.5 0 0 finish"},
       0,
       1},
      {"a click inside the picture",
       viewport,
       {press(500, 270), release(500, 270)},
       {"down 0.5 0.5 n1", "up 0.5 0.5 n1"},
       1,
       1},
      {"a click in the bar sends nothing",
       viewport,
       {press(10, 270), release(10, 270)},
       {},
       0,
       1},
      {"a press inside released outside lets go at the nearest edge",
       viewport,
       {press(500, 270), {.kind = RawEvent::motion, .x = 740, .y = 270}, release(1200, 270)},
       {"down 0.5 0.5 n1", "move 0.75 0.5 n1", "up 1 0.5 n1"},
       1,
       1},
      {"a secondary click is a right click on release",
       viewport,
       {press(260, 135, 1000, GDK_BUTTON_SECONDARY), release(260, 135, 1050, GDK_BUTTON_SECONDARY)},
       {"rclick 0.25 0.25 n1"},
       1,
       1},
      {"GDK's own double-click event is no third press",
       viewport,
       {press(500, 270, 1000), release(500, 270, 1040), press(500, 270, 1150),
        {.kind = RawEvent::doublePress, .x = 500, .y = 270, .time = 1150}, release(500, 270, 1200)},
       {"down 0.5 0.5 n1", "up 0.5 0.5 n1", "down 0.5 0.5 n2", "up 0.5 0.5 n2"},
       2,
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sent_.clear();
    pointerDowns_ = 0;
    // A new view for each case keeps the zoom of 2 left by the pinch, or a click count, from
    // reaching the next case.
    show(c.mode);
    for (const auto& event : c.events) send(event);
    // Whole lists are compared, so an extra message fails a case just as a missing one does.
    EXPECT_EQ(sent_, c.sent);
    EXPECT_EQ(pointerDowns_, c.pointerDowns);
    EXPECT_DOUBLE_EQ(view_->transform().largestScale(), c.zoom);
  }
}

TEST_F(DisplayVideoGesturesViewTest, the_picture_gets_the_letterboxed_rectangle_and_the_surface_key) {
  show(DisplayTwoFingerMode::viewport);
  // The scale is the smaller of 1000 / 1920 and 540 / 1080, which is 0.5. That gives 960 x 540 and
  // leaves 40 units of width, 20 on each side.
  const auto allocation = picture_->get_allocation();
  EXPECT_EQ(allocation.get_x(), 20);
  EXPECT_EQ(allocation.get_y(), 0);
  EXPECT_EQ(allocation.get_width(), 960);
  EXPECT_EQ(allocation.get_height(), 540);
  auto* accessible = gtk_widget_get_accessible(GTK_WIDGET(picture_->gobj()));
  EXPECT_STREQ(atk_object_get_accessible_id(accessible), "display-video-surface");
}

// Pins the quiet time from both sides. The second scroll comes at 100 ms; at 200 ms nothing has
// ended, and by 300 ms the finish is there. So the wait is longer than 100 ms, at most 200 ms, and
// starts again with each scroll.
TEST_F(DisplayVideoGesturesViewTest, a_touchpad_scroll_whose_stop_never_comes_ends_once_it_goes_quiet) {
  show(DisplayTwoFingerMode::remote);
  send(touchpadScroll(0.5));
  EXPECT_EQ(sent_, (std::vector<std::string>{"scroll 0.5 0.5 0 -120"}));
  advance(std::chrono::milliseconds(100));
  // Moving the clock makes a timer due; the loop still has to run for it to fire.
  runUntilIdle();
  send(touchpadScroll(0.5));
  advance(std::chrono::milliseconds(100));
  runUntilIdle();
  EXPECT_EQ(sent_.size(), 2u) << "a scroll still moving has not ended";
  advance(std::chrono::milliseconds(100));
  runUntilIdle();
  EXPECT_EQ(sent_, (std::vector<std::string>{"scroll 0.5 0.5 0 -120", "scroll 0.5 0.5 0 -120",
                                             "scroll 0.5 0.5 0 0 finish"}));
}

TEST_F(DisplayVideoGesturesViewTest, a_touchscreen_taps_scrolls_and_long_presses_through_the_gestures) {
  show(DisplayTwoFingerMode::viewport);
  touch(GDK_TOUCH_BEGIN, 500, 270, 1000);
  touch(GDK_TOUCH_END, 500, 270, 1040);
  EXPECT_EQ(sent_, (std::vector<std::string>{"click 0.5 0.5 n1"}));
  EXPECT_EQ(pointerDowns_, 0) << "a touch is no mouse press";

  sent_.clear();
  // The finger moves 135 units per update, which is 270 remote pixels, positive because the
  // content follows the finger. Positions are those of the update: 270 / 540 is 0.5 and 405 / 540
  // is 0.75.
  touch(GDK_TOUCH_BEGIN, 500, 135, 2000);
  touch(GDK_TOUCH_UPDATE, 500, 270, 2020);
  touch(GDK_TOUCH_UPDATE, 500, 405, 2040);
  touch(GDK_TOUCH_END, 500, 405, 2060);
  EXPECT_EQ(sent_, (std::vector<std::string>{"scroll 0.5 0.5 0 270", "scroll 0.5 0.75 0 270",
                                             "scroll 0.5 0.75 0 0 finish"}))
      << "one finger scrolls the host in either mode, and sends no click";

  // GTK times a long press on the real clock.
  sent_.clear();
  touch(GDK_TOUCH_BEGIN, 500, 270, 3000);
  // The condition is never met, so this runs the loop for the full 1200 ms, longer than GTK's
  // default long-press delay. The release afterwards must add no click to the right click.
  pumpUntil([] { return false; }, std::chrono::milliseconds(1200));
  touch(GDK_TOUCH_END, 500, 270, 4200);
  EXPECT_EQ(sent_, (std::vector<std::string>{"rclick 0.5 0.5 n1"}));
}

}  // namespace
}  // namespace vessa
