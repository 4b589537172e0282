#include "state/virtual_display/display_video_gestures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace vessa {
namespace {

using std::chrono::milliseconds;

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", std::round(value * 1e6) / 1e6 + 0.0);
  return text;
}

// A 1920 x 1080 frame drawn 960 x 540 between 100-unit bars: (100 + 960 x,
// 540 y) is the normalised point (x, y).
constexpr ViewSize kLetterboxedView{1160, 540};
constexpr ViewSize kRemote{1920, 1080};
constexpr double kAspect = 16.0 / 9.0;

ViewPoint at(double x, double y) { return {100 + 960 * x, 540 * y}; }
ViewPoint letterbox() { return {50, 270}; }

// Everything the model hands to the session, in order, as readable lines.
struct Recorder {
  std::vector<std::string> sent;
  std::vector<double> zooms;  // the scale of each transform the view is told to paint

  DisplayGestureOutputs outputs() {
    return {[this](const DisplayPointerInput& input) {
              sent.push_back(input.kind + " " + number(input.x) + " " + number(input.y) + " n" +
                             std::to_string(input.n));
            },
            [this](const DisplayScrollStep& step) {
              sent.push_back("scroll " + number(step.x) + " " + number(step.y) + " " + number(step.dx) + " " +
                             number(step.dy) + (step.finish ? " finish" : ""));
            },
            [this](const ViewportTransform& transform) { zooms.push_back(transform.largestScale()); }};
  }
};

struct Fixture {
  explicit Fixture(DisplayTwoFingerMode mode = DisplayTwoFingerMode::viewport, ViewSize view = kLetterboxedView)
      : gestures(kRemote, kAspect, mode, recorder.outputs()) {
    gestures.setViewSize(view);
  }
  Recorder recorder;
  DisplayVideoGestures gestures;
};

constexpr auto kMouse = DisplayPointerKind::mouse;
constexpr int kLeft = kDisplayPrimaryButton;
constexpr int kRight = kDisplaySecondaryButton;

struct ScriptCase {
  const char* name;
  DisplayTwoFingerMode mode;
  std::function<void(DisplayVideoGestures&)> run;
  std::vector<std::string> sent;
};

void runScripts(const std::vector<ScriptCase>& cases) {
  for (const auto& c : cases) {
    Fixture fixture(c.mode);
    c.run(fixture.gestures);
    EXPECT_EQ(fixture.recorder.sent, c.sent) << c.name;
  }
}

TEST(DisplayVideoGestures, external_pointer_presses_releases_and_drags) {
  const auto viewport = DisplayTwoFingerMode::viewport;
  runScripts({
      {"a press over the letterbox sends nothing, nor does its release", viewport,
       [](auto& g) {
         g.pointerDown(kMouse, letterbox(), kLeft, milliseconds(1000));
         g.pointerUp(kMouse, letterbox());
       },
       {}},
      {"a press inside released outside ends at the nearest edge", viewport,
       [](auto& g) {
         g.pointerDown(kMouse, at(0.5, 0.5), kLeft, milliseconds(1000));
         g.pointerUp(kMouse, {1150, 600});
       },
       {"down 0.5 0.5 n1", "up 1 1 n1"}},
      {"hovering over the letterbox is not a move", viewport,
       [](auto& g) {
         g.pointerMove(kMouse, letterbox());
         g.pointerMove(kMouse, at(0.25, 0.75));
       },
       {"move 0.25 0.75 n1"}},
      {"touch never reaches the raw handlers", viewport,
       [](auto& g) {
         g.pointerDown(DisplayPointerKind::touch, at(0.5, 0.5), kLeft, milliseconds(1000));
         g.pointerMove(DisplayPointerKind::touch, at(0.6, 0.5));
         g.pointerUp(DisplayPointerKind::touch, at(0.6, 0.5));
         g.pointerScroll(DisplayPointerKind::touch, at(0.5, 0.5), {0, 120});
       },
       {}},
      {"moving over 1 unit with the button held breaks the double click", viewport,
       [](auto& g) {
         g.pointerDown(kMouse, at(0.5, 0.5), kLeft, milliseconds(1000));
         g.pointerMove(kMouse, {at(0.5, 0.5).x + 1.5, 270});
         g.pointerUp(kMouse, {at(0.5, 0.5).x + 1.5, 270});
         g.pointerDown(kMouse, at(0.5, 0.5), kLeft, milliseconds(1100));
       },
       {"down 0.5 0.5 n1", "move 0.501563 0.5 n1", "up 0.501563 0.5 n1", "down 0.5 0.5 n1"}},
      {"moving exactly 1 unit keeps the double click, and its release carries the count", viewport,
       [](auto& g) {
         g.pointerDown(kMouse, at(0.5, 0.5), kLeft, milliseconds(1000));
         g.pointerMove(kMouse, {at(0.5, 0.5).x + 1, 270});
         g.pointerUp(kMouse, at(0.5, 0.5));
         g.pointerDown(kMouse, at(0.5, 0.5), kLeft, milliseconds(1100));
         g.pointerUp(kMouse, at(0.5, 0.5));
       },
       {"down 0.5 0.5 n1", "move 0.501042 0.5 n1", "up 0.5 0.5 n1", "down 0.5 0.5 n2", "up 0.5 0.5 n2"}},
      {"a secondary click without movement is one rclick at the release", viewport,
       [](auto& g) {
         g.pointerDown(kMouse, at(0.25, 0.25), kRight, milliseconds(1000));
         g.pointerUp(kMouse, at(0.25, 0.25));
       },
       {"rclick 0.25 0.25 n1"}},
      {"a secondary drag presses where it began, moves, then releases", viewport,
       [](auto& g) {
         g.pointerDown(kMouse, at(0.25, 0.25), kRight, milliseconds(1000));
         g.pointerMove(kMouse, at(0.5, 0.25));
         g.pointerMove(kMouse, at(0.75, 0.25));
         g.pointerUp(kMouse, at(0.75, 0.25));
       },
       {"rdown 0.25 0.25 n1", "move 0.5 0.25 n1", "move 0.75 0.25 n1", "rup 0.75 0.25 n1"}},
      {"a cancel releases both held buttons at the clamped position", viewport,
       [](auto& g) {
         g.pointerDown(kMouse, at(0.25, 0.25), kLeft | kRight, milliseconds(1000));
         g.pointerMove(kMouse, at(0.5, 0.25));
         g.pointerCancel(kMouse, letterbox());
         g.pointerUp(kMouse, at(0.5, 0.25));
       },
       {"down 0.25 0.25 n1", "rdown 0.25 0.25 n1", "move 0.5 0.25 n1", "up 0 0.5 n1", "rup 0 0.5 n1"}},
      {"a cancel forgets the first click", viewport,
       [](auto& g) {
         g.pointerDown(kMouse, at(0.5, 0.5), kLeft, milliseconds(1000));
         g.pointerCancel(kMouse, at(0.5, 0.5));
         g.pointerDown(kMouse, at(0.5, 0.5), kLeft, milliseconds(1100));
       },
       {"down 0.5 0.5 n1", "up 0.5 0.5 n1", "down 0.5 0.5 n1"}},
  });
}

TEST(VdClickTracker, counts_a_double_click_only_inside_its_window_and_distance) {
  struct Press {
    double x;
    int ms;
  };
  const struct {
    const char* name;
    std::vector<Press> presses;
    std::vector<int> counts;
  } cases[] = {
      {"30 ms apart is too quick", {{0, 0}, {0, 30}}, {1, 1}},
      {"150 ms and 50 units apart", {{0, 0}, {50, 150}}, {1, 2}},
      {"150 ms and 120 units apart", {{0, 0}, {120, 150}}, {1, 1}},
      {"a third quick press starts again", {{0, 0}, {0, 150}, {0, 250}}, {1, 2, 1}},
      {"both time bounds are inclusive", {{0, 0}, {0, 40}, {0, 1000}, {0, 1300}}, {1, 2, 1, 2}},
      {"just outside the time bounds", {{0, 0}, {0, 39}, {0, 340}}, {1, 1, 1}},
      {"exactly 100 units counts", {{0, 0}, {100, 150}}, {1, 2}},
      {"a slow second press becomes the new first", {{0, 0}, {0, 400}, {0, 500}}, {1, 1, 2}},
  };
  for (const auto& c : cases) {
    VdClickTracker tracker;
    std::vector<int> counts;
    for (const auto& press : c.presses) counts.push_back(tracker.next({press.x, 10}, milliseconds(press.ms)));
    EXPECT_EQ(counts, c.counts) << c.name;
  }
}

TEST(DisplayVideoGestures, taps_and_long_presses) {
  const auto viewport = DisplayTwoFingerMode::viewport;
  runScripts({
      {"two quick taps are a double click; a tap on the letterbox leaves the count alone", viewport,
       [](auto& g) {
         g.tapUp(at(0.5, 0.5), milliseconds(1000));
         g.tapUp(letterbox(), milliseconds(1050));
         g.tapUp(at(0.5, 0.5), milliseconds(1100));
       },
       {"click 0.5 0.5 n1", "click 0.5 0.5 n2"}},
      {"a long press released in place is a right click at its origin", viewport,
       [](auto& g) {
         g.longPressStart(at(0.25, 0.25));
         g.longPressEnd(at(0.25, 0.25));
       },
       {"rclick 0.25 0.25 n1"}},
      {"moving 17 units keeps it a right click", viewport,
       [](auto& g) {
         g.longPressStart(at(0.25, 0.25));
         g.longPressMove({at(0.25, 0.25).x + 17, at(0.25, 0.25).y});
         g.longPressEnd({at(0.25, 0.25).x + 17, at(0.25, 0.25).y});
       },
       {"rclick 0.25 0.25 n1"}},
      {"moving 18 units turns it into a drag from its origin", viewport,
       [](auto& g) {
         g.longPressStart(at(0.25, 0.25));
         g.longPressMove({at(0.25, 0.25).x + 18, at(0.25, 0.25).y});
         g.longPressMove(at(0.5, 0.25));
         g.longPressEnd({1150, 0});
       },
       {"down 0.25 0.25 n1", "move 0.26875 0.25 n1", "move 0.5 0.25 n1", "up 1 0 n1"}},
      {"a cancelled drag releases at its last position", viewport,
       [](auto& g) {
         g.longPressStart(at(0.25, 0.25));
         g.longPressMove(at(0.5, 0.5));
         g.longPressCancel();
       },
       {"down 0.25 0.25 n1", "move 0.5 0.5 n1", "up 0.5 0.5 n1"}},
      {"a long press that began on the letterbox does nothing", viewport,
       [](auto& g) {
         g.longPressStart(letterbox());
         g.longPressMove(at(0.5, 0.5));
         g.longPressEnd(at(0.5, 0.5));
       },
       {}},
      {"a long press between two taps breaks their double click", viewport,
       [](auto& g) {
         g.tapUp(at(0.5, 0.5), milliseconds(1000));
         g.longPressStart(letterbox());
         g.tapUp(at(0.5, 0.5), milliseconds(1100));
       },
       {"click 0.5 0.5 n1", "click 0.5 0.5 n1"}},
  });
}

TEST(DisplayVideoGestures, scroll_steps_reach_the_host_in_remote_pixels) {
  const auto viewport = DisplayTwoFingerMode::viewport;
  const auto remote = DisplayTwoFingerMode::remote;
  runScripts({
      {"a 120-unit wheel step down over a half-size picture", viewport,
       [](auto& g) { g.pointerScroll(kMouse, at(0.5, 0.5), {0, 120}); }, {"scroll 0.5 0.5 0 -240 finish"}},
      {"the wheel works over the letterbox at the picture's edge", viewport,
       [](auto& g) { g.pointerScroll(kMouse, letterbox(), {-120, 0}); }, {"scroll 0 0.5 240 0 finish"}},
      {"a one-finger drag scrolls in either mode and finishes at the end", viewport,
       [](auto& g) {
         g.scaleStart(at(0.5, 0.5));
         g.scaleUpdate({at(0.5, 0.5).x, at(0.5, 0.5).y + 10}, 1, 1);
         g.scaleEnd();
       },
       {"scroll 0.5 0.518519 0 20", "scroll 0.5 0.518519 0 0 finish"}},
      {"two fingers in remote mode scroll the host and never zoom", remote,
       [](auto& g) {
         g.scaleStart(at(0.5, 0.5));
         g.scaleUpdate({at(0.5, 0.5).x + 5, at(0.5, 0.5).y}, 1, 2);
         g.scaleUpdate({at(0.5, 0.5).x + 10, at(0.5, 0.5).y}, 3, 2);
         g.scaleEnd();
         EXPECT_EQ(g.transform(), ViewportTransform{});
       },
       {"scroll 0.505208 0.5 10 0", "scroll 0.510417 0.5 10 0", "scroll 0.510417 0.5 0 0 finish"}},
      {"two fingers in viewport mode never reach the host", viewport,
       [](auto& g) {
         g.scaleStart(at(0.5, 0.5));
         g.scaleUpdate(at(0.5, 0.5), 1, 2);
         g.scaleUpdate({at(0.5, 0.5).x + 30, at(0.5, 0.5).y}, 2, 2);
         g.scaleEnd();
         EXPECT_DOUBLE_EQ(g.transform().largestScale(), 2);
       },
       {}},
      {"lifting one finger of a pinch does not scroll", remote,
       [](auto& g) {
         g.scaleStart(at(0.5, 0.5));
         g.scaleUpdate(at(0.5, 0.5), 1, 2);
         g.scaleUpdate({at(0.5, 0.5).x, at(0.5, 0.5).y + 50}, 1, 1);
         g.scaleEnd();
       },
       {"scroll 0.5 0.5 0 0", "scroll 0.5 0.5 0 0 finish"}},
      {"a trackpad pinch in remote mode sends only its pan", remote,
       [](auto& g) {
         g.panZoomStart(DisplayPointerKind::trackpad, at(0.5, 0.5));
         g.panZoomUpdate(DisplayPointerKind::trackpad, at(0.5, 0.5), {0, 10}, 2);
         g.panZoomEnd(DisplayPointerKind::trackpad, at(0.5, 0.5));
         EXPECT_EQ(g.transform(), ViewportTransform{});
       },
       {"scroll 0.5 0.5 0 20", "scroll 0.5 0.5 0 0 finish"}},
      {"a trackpad pinch in viewport mode zooms and sends nothing", viewport,
       [](auto& g) {
         g.panZoomStart(DisplayPointerKind::trackpad, at(0.5, 0.5));
         g.panZoomUpdate(DisplayPointerKind::trackpad, at(0.5, 0.5), {0, 0}, 2);
         g.panZoomEnd(DisplayPointerKind::trackpad, at(0.5, 0.5));
         EXPECT_DOUBLE_EQ(g.transform().largestScale(), 2);
       },
       {}},
      {"a zoomed picture scrolls the host by unzoomed distances", viewport,
       [](auto& g) {
         g.scaleStart(at(0.5, 0.5));
         g.scaleUpdate(at(0.5, 0.5), 1, 2);
         g.scaleUpdate(at(0.5, 0.5), 2, 2);
         g.scaleEnd();
         g.pointerScroll(kMouse, at(0.5, 0.5), {0, 120});
       },
       {"scroll 0.5 0.5 0 -240 finish"}},
  });
}

// Pinches about the centre of a picture that fills the view exactly.
TEST(DisplayVideoGestures, a_pinch_zooms_between_one_and_five) {
  const struct {
    const char* name;
    std::vector<double> scales;
    double expected;
    std::vector<double> repainted;
  } cases[] = {
      {"below 1 restores the identity", {2, 0.3}, 1, {2, 1}},
      {"beyond 5 stays at 5", {3, 20}, 5, {3, 5}},
      {"a pinch continues from the previous zoom", {2, 1.5}, 3, {2, 3}},
  };
  for (const auto& c : cases) {
    Fixture fixture(DisplayTwoFingerMode::viewport, {960, 540});
    auto& g = fixture.gestures;
    g.scaleStart({480, 270});
    g.scaleUpdate({480, 270}, 1, 2);
    g.scaleUpdate({480, 270}, c.scales[0], 2);
    g.scaleEnd();
    g.scaleStart({480, 270});
    g.scaleUpdate({480, 270}, 1, 2);
    g.scaleUpdate({480, 270}, c.scales[1], 2);
    g.scaleEnd();
    EXPECT_DOUBLE_EQ(g.transform().largestScale(), c.expected) << c.name;
    EXPECT_EQ(fixture.recorder.zooms, c.repainted) << c.name;
    if (c.expected == 1) {
      EXPECT_EQ(g.transform(), ViewportTransform{}) << c.name;
    }
    // The centre stays under the fingers.
    const auto centre = g.normalise({480, 270});
    ASSERT_TRUE(centre) << c.name;
    EXPECT_NEAR(centre->x, 0.5, 1e-9) << c.name;
    EXPECT_NEAR(centre->y, 0.5, 1e-9) << c.name;
  }
}

TEST(DisplayContentRect, fits_the_picture_or_keeps_it_96_units_high) {
  const struct {
    const char* name;
    ViewSize view;
    double aspect;
    ViewRect expected;
  } cases[] = {
      {"wide view: bars left and right", {1160, 540}, kAspect, {100, 0, 960, 540}},
      {"tall view: bars above and below", {1000, 1000}, 2, {0, 250, 1000, 500}},
      {"a view lower than 96 uses its full height from the left edge", {400, 80}, kAspect, {0, 0, 80 * kAspect, 80}},
      {"a narrow tall view keeps 96 units, left-aligned and wider than the view",
       {100, 400},
       kAspect,
       {0, 152, 96 * kAspect, 96}},
      {"exactly 96 units high is fitted and centred",
       {400, 96},
       kAspect,
       {(400 - 96 * kAspect) / 2, 0, 96 * kAspect, 96}},
      {"no aspect yet", {400, 300}, 0, {}},
  };
  for (const auto& c : cases) {
    const ViewRect rect = displayContentRect(c.view, c.aspect);
    EXPECT_NEAR(rect.left, c.expected.left, 1e-9) << c.name;
    EXPECT_NEAR(rect.top, c.expected.top, 1e-9) << c.name;
    EXPECT_NEAR(rect.width, c.expected.width, 1e-9) << c.name;
    EXPECT_NEAR(rect.height, c.expected.height, 1e-9) << c.name;
  }
}

// Pans with a trackpad in viewport mode: the translation after each pan.
TEST(DisplayVideoGestures, pans_stop_where_the_picture_meets_the_view_edge) {
  const struct {
    const char* name;
    ViewSize view;
    double zoom;
    ViewPoint pan;
    ViewPoint translation;
  } cases[] = {
      {"zoomed 2x, panned far right and down", {960, 540}, 2, {5000, 5000}, {0, 0}},
      {"zoomed 2x, panned far left and up", {960, 540}, 2, {-5000, -5000}, {-960, -540}},
      {"zoomed 2x, panned a little", {960, 540}, 2, {100, -50}, {-380, -320}},
      {"an unzoomed picture that fits does not move", {960, 540}, 1, {100, 100}, {0, 0}},
      {"a narrow tall view pans at scale 1, to its right edge", {100, 400}, 1, {-500, 30}, {100 - 96 * kAspect, 0}},
      {"a narrow tall view pans at scale 1, back to its left edge", {100, 400}, 1, {500, 0}, {0, 0}},
  };
  for (const auto& c : cases) {
    Fixture fixture(DisplayTwoFingerMode::viewport, c.view);
    auto& g = fixture.gestures;
    const auto pad = DisplayPointerKind::trackpad;
    const ViewPoint centre{c.view.width / 2, c.view.height / 2};
    g.panZoomStart(pad, centre);
    g.panZoomUpdate(pad, centre, {0, 0}, c.zoom);
    g.panZoomUpdate(pad, centre, c.pan, c.zoom);
    g.panZoomEnd(pad, centre);
    EXPECT_NEAR(g.transform().translateX, c.translation.x, 1e-9) << c.name;
    EXPECT_NEAR(g.transform().translateY, c.translation.y, 1e-9) << c.name;
    EXPECT_TRUE(fixture.recorder.sent.empty()) << c.name;
  }
}

TEST(DisplayVideoGestures, a_zoomed_press_lands_on_the_point_under_the_pointer) {
  Fixture fixture(DisplayTwoFingerMode::viewport, {960, 540});
  auto& g = fixture.gestures;
  g.scaleStart({0, 0});
  g.scaleUpdate({0, 0}, 1, 2);
  g.scaleUpdate({0, 0}, 4, 2);
  g.scaleEnd();
  g.pointerDown(kMouse, {480, 270}, kLeft, milliseconds(1000));
  g.pointerUp(kMouse, {480, 270});
  EXPECT_EQ(fixture.recorder.sent, (std::vector<std::string>{"down 0.125 0.125 n1", "up 0.125 0.125 n1"}));
}

// Raw GDK events into the model, over the half-size letterboxed picture.
TEST(DisplayPointerEventMapper, turns_gdk_events_into_gestures) {
  using Type = DisplayEventType;
  using Source = DisplayEventSource;
  auto scroll = [](Source source, DisplayScrollDirection direction, double dx, double dy, bool stop = false) {
    DisplayPointerEvent event{.type = Type::scroll, .source = source, .position = at(0.5, 0.5)};
    event.direction = direction;
    event.deltaX = dx;
    event.deltaY = dy;
    event.isStop = stop;
    return event;
  };
  auto pinch = [](DisplayPinchPhase phase, double dy, double scale) {
    DisplayPointerEvent event{.type = Type::touchpadPinch, .source = Source::touchpad, .position = at(0.5, 0.5)};
    event.phase = phase;
    event.deltaY = dy;
    event.scale = scale;
    return event;
  };
  auto button = [](Type type, Source source, unsigned number, std::uint32_t time) {
    DisplayPointerEvent event{.type = type, .source = source, .position = at(0.5, 0.5), .time = time};
    event.button = number;
    return event;
  };
  const auto smooth = DisplayScrollDirection::smooth;
  const struct {
    const char* name;
    DisplayTwoFingerMode mode;
    std::vector<DisplayPointerEvent> events;
    std::vector<std::string> sent;
    double scale;
  } cases[] = {
      {"a wheel notch down is 120 units",
       DisplayTwoFingerMode::viewport,
       {scroll(Source::mouse, DisplayScrollDirection::down, 0, 0)},
       {"scroll 0.5 0.5 0 -240 finish"},
       1},
      {"a smooth mouse delta of 1.0 is a notch",
       DisplayTwoFingerMode::viewport,
       {scroll(Source::mouse, smooth, 0, -1)},
       {"scroll 0.5 0.5 0 240 finish"},
       1},
      {"a smooth touchpad scroll is a pan its stop event finishes",
       DisplayTwoFingerMode::remote,
       {scroll(Source::touchpad, smooth, 0, 0.5), scroll(Source::touchpad, smooth, 0.25, 0.5),
        scroll(Source::touchpad, smooth, 0, 0, true)},
       {"scroll 0.5 0.5 0 -120", "scroll 0.5 0.5 -60 -120", "scroll 0.5 0.5 0 0 finish"},
       1},
      {"a smooth touchpad scroll in viewport mode stays local",
       DisplayTwoFingerMode::viewport,
       {scroll(Source::touchpad, smooth, 0, 0.5), scroll(Source::touchpad, smooth, 0, 0, true)},
       {},
       1},
      {"a touchpad pinch zooms in viewport mode",
       DisplayTwoFingerMode::viewport,
       {pinch(DisplayPinchPhase::begin, 0, 1), pinch(DisplayPinchPhase::update, 0, 1.5),
        pinch(DisplayPinchPhase::update, 0, 2), pinch(DisplayPinchPhase::end, 0, 2)},
       {},
       2},
      {"a touchpad pinch only pans the host in remote mode",
       DisplayTwoFingerMode::remote,
       {pinch(DisplayPinchPhase::begin, 0, 1), pinch(DisplayPinchPhase::update, 10, 2),
        pinch(DisplayPinchPhase::cancel, 0, 2)},
       {"scroll 0.5 0.5 0 20", "scroll 0.5 0.5 0 0 finish"},
       1},
      {"two quick presses of button 1 are a double click",
       DisplayTwoFingerMode::viewport,
       {button(Type::buttonPress, Source::mouse, 1, 5000), button(Type::buttonRelease, Source::mouse, 1, 5050),
        button(Type::buttonPress, Source::mouse, 1, 5100), button(Type::buttonRelease, Source::mouse, 1, 5150)},
       {"down 0.5 0.5 n1", "up 0.5 0.5 n1", "down 0.5 0.5 n2", "up 0.5 0.5 n2"},
       1},
      {"button 3 is the secondary button",
       DisplayTwoFingerMode::viewport,
       {button(Type::buttonPress, Source::mouse, 3, 5000), button(Type::buttonRelease, Source::mouse, 3, 5050)},
       {"rclick 0.5 0.5 n1"},
       1},
      {"a second button during a press is part of it; the last release ends it",
       DisplayTwoFingerMode::viewport,
       {button(Type::buttonPress, Source::mouse, 1, 5000), button(Type::buttonPress, Source::mouse, 3, 5010),
        button(Type::buttonRelease, Source::mouse, 1, 5020), button(Type::buttonRelease, Source::mouse, 3, 5030)},
       {"down 0.5 0.5 n1", "up 0.5 0.5 n1"},
       1},
      {"the middle button and touchscreen presses are not sent",
       DisplayTwoFingerMode::viewport,
       {button(Type::buttonPress, Source::mouse, 2, 5000), button(Type::buttonRelease, Source::mouse, 2, 5010),
        button(Type::buttonPress, Source::touchscreen, 1, 5020),
        button(Type::buttonRelease, Source::touchscreen, 1, 5030)},
       {},
       1},
  };
  for (const auto& c : cases) {
    Fixture fixture(c.mode);
    DisplayPointerEventMapper mapper(fixture.gestures);
    for (const auto& event : c.events) mapper.handle(event);
    EXPECT_EQ(fixture.recorder.sent, c.sent) << c.name;
    EXPECT_DOUBLE_EQ(fixture.gestures.transform().largestScale(), c.scale) << c.name;
  }
}

}  // namespace
}  // namespace vessa
