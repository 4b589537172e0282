// Before Xlib, whose None and Bool macros break it.
#include <gtest/gtest.h>

#include "virtual_display/vd_input_injection.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include "x_event_recorder.h"
#include "vd_tests/plugin_test_fixture.h"

namespace vessa::runner::test {
namespace {

using engine::Value;
using engine::ValueList;
using engine::ValueMap;
using vessa::test::buttonPress;
using vessa::test::buttonRelease;
using vessa::test::keyPress;
using vessa::test::keyRelease;
using vessa::test::motionTo;
using vessa::test::RecordedXEvent;

std::vector<RecordedXEvent> onlyOf(const std::vector<RecordedXEvent>& events, bool keys) {
  std::vector<RecordedXEvent> kept;
  for (const auto& event : events) {
    const bool key =
        event.kind == RecordedXEvent::Kind::keyPress || event.kind == RecordedXEvent::Kind::keyRelease;
    const bool button =
        event.kind == RecordedXEvent::Kind::buttonPress || event.kind == RecordedXEvent::Kind::buttonRelease;
    if (keys ? key : button) kept.push_back(event);
  }
  return kept;
}

std::string outputOf(const std::string& command) {
  const gchar* argv[] = {"sh", "-c", command.c_str(), nullptr};
  gchar* output = nullptr;
  if (!g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &output,
                    nullptr, nullptr, nullptr)) {
    return "(did not run)";
  }
  std::string text = output;
  g_free(output);
  return text;
}

std::vector<RecordedXEvent> clicks(unsigned button, int count) {
  std::vector<RecordedXEvent> events;
  for (int click = 0; click < count; ++click) {
    events.push_back(buttonPress(button));
    events.push_back(buttonRelease(button));
  }
  return events;
}

// The captured display is the right one of two 1920-wide monitors.
class InputInjectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state_.xDisplay.reset(XOpenDisplay(server_.name().c_str()));
    ASSERT_TRUE(state_.xDisplay);
    state_.capture.x = 1920;
    state_.capture.pixelWidth = 1920;
    state_.capture.pixelHeight = 1080;
    state_.capture.width = 1920;
    state_.capture.height = 1080;
  }

  // What the recording client saw of everything sent so far.
  std::vector<RecordedXEvent> received() {
    XSync(state_.xDisplay.get(), False);
    return recorder_.take();
  }

  // The server's keymap now, read afresh (the injecting connection's copy
  // is not refreshed).
  KeyCode keycodeNow(KeySym keysym) {
    XDisplayPtr display(XOpenDisplay(server_.name().c_str()));
    return XKeysymToKeycode(display.get(), keysym);
  }

  // A little wider than the two monitors, so the server's own clamp at the
  // screen's edge does not hide the injector's.
  TestXServer server_{std::nullopt, "3848x1080x24"};
  vessa::test::XEventRecorder recorder_{server_.name()};
  PluginState state_;
};

TEST_F(InputInjectionTest, pointer_lands_on_the_fraction_of_the_captured_monitor_clamped_into_it) {
  struct Case {
    const char* name;
    Value x;
    Value y;
    RecordedXEvent landed;
  };
  const std::vector<Case> cases = {
      {"beyond the right edge and above the top", 1.5, -0.2, motionTo(3840, 0)},
      {"a quarter across, three quarters down", 0.25, 0.75, motionTo(2400, 810)},
      {"integers read as fractions", std::int64_t{0}, std::int64_t{0}, motionTo(1920, 0)},
      {"a text is no number", "0.5", 0.5, motionTo(1920, 540)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    injectPointer(state_, ValueMap{{"x", c.x}, {"y", c.y}});
    EXPECT_EQ(received(), std::vector{c.landed});
  }
}

TEST_F(InputInjectionTest, pointer_kinds_press_and_release_the_left_or_right_button) {
  struct Case {
    const char* kind;
    std::vector<RecordedXEvent> buttons;
  };
  // In this order: a release is seen only for a button that is down.
  const std::vector<Case> cases = {
      {"down", {buttonPress(1)}},
      {"up", {buttonRelease(1)}},
      {"rdown", {buttonPress(3)}},
      {"rup", {buttonRelease(3)}},
      {"click", clicks(1, 1)},
      {"rclick", clicks(3, 1)},
      {"", {}},
      {"drag", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    injectPointer(state_, ValueMap{{"x", 0.5}, {"y", 0.5}, {"kind", c.kind}});
    EXPECT_EQ(onlyOf(received(), false), c.buttons);
  }
}

TEST_F(InputInjectionTest, scroll_sends_one_wheel_click_per_forty_units_from_one_to_twenty) {
  struct Case {
    const char* name;
    double dx;
    double dy;
    std::vector<RecordedXEvent> buttons;
  };
  std::vector<RecordedXEvent> downAndLeft = clicks(5, 1);
  for (const auto& event : clicks(7, 2)) downAndLeft.push_back(event);
  const std::vector<Case> cases = {
      {"under one unit", 0, 0.5, {}},
      {"one unit is still a click", 0, 1, clicks(4, 1)},
      {"a hundred units", 0, 100, clicks(4, 2)},
      {"a long fling stops at twenty", 0, -1000, clicks(5, 20)},
      {"sideways", 80, 0, clicks(6, 2)},
      {"vertical first, then sideways", -90, -39, downAndLeft},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    injectScroll(state_, ValueMap{{"x", 0.5}, {"y", 0.5}, {"dx", c.dx}, {"dy", c.dy}});
    EXPECT_EQ(onlyOf(received(), false), c.buttons);
  }
}

TEST_F(InputInjectionTest, key_presses_the_modifiers_in_order_and_releases_them_in_reverse) {
  struct Case {
    const char* name;
    std::string key;
    ValueList mods;
    std::vector<RecordedXEvent> keys;
  };
  const std::vector<Case> cases = {
      // Shift is down, so the key reads as C.
      {"c with ctrl and shift",
       "c",
       {"ctrl", "shift"},
       {keyPress(XK_Control_L), keyPress(XK_Shift_L), keyPress(XK_C), keyRelease(XK_C), keyRelease(XK_Shift_L),
        keyRelease(XK_Control_L)}},
      // Xlib knows ">" only as "greater"; with Shift held the key reads so.
      {"punctuation by its character",
       ">",
       {"shift"},
       {keyPress(XK_Shift_L), keyPress(XK_greater), keyRelease(XK_greater), keyRelease(XK_Shift_L)}},
      {"a name of two bytes is no key", "\xc3\xa9", {"ctrl"}, {keyPress(XK_Control_L), keyRelease(XK_Control_L)}},
      {"no thirteenth function key", "f13", {}, {}},
      {"leading digits of a function key", "f01", {}, {keyPress(XK_F1), keyRelease(XK_F1)}},
      {"digits up to the first other character", "f2x", {}, {keyPress(XK_F2), keyRelease(XK_F2)}},
      {"a named key", "pageup", {}, {keyPress(XK_Prior), keyRelease(XK_Prior)}},
      {"unknown modifiers and other values are skipped",
       "enter",
       {"alt", std::int64_t{7}, "meta", "cmd"},
       {keyPress(XK_Alt_L), keyPress(XK_Super_L), keyPress(XK_Return), keyRelease(XK_Return), keyRelease(XK_Super_L),
        keyRelease(XK_Alt_L)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    injectKey(state_, ValueMap{{"k", c.key}, {"mods", c.mods}});
    EXPECT_EQ(onlyOf(received(), true), c.keys);
  }
}

TEST_F(InputInjectionTest, text_types_each_character_and_leaves_the_clipboard_alone) {
  const std::string display = "DISPLAY=" + server_.name() + " ";
  // xclip stays to serve its selection until another client takes it.
  ASSERT_EQ(shell("printf earlier | " + display + "xclip -selection clipboard -loops 1"), 0);
  struct Case {
    const char* name;
    std::string text;
    std::vector<RecordedXEvent> keys;
  };
  const std::vector<Case> cases = {
      {"shift taken from the keymap",
       "aA!",
       {keyPress(XK_a), keyRelease(XK_a), keyPress(XK_Shift_L), keyPress(XK_A), keyRelease(XK_A),
        keyRelease(XK_Shift_L), keyPress(XK_Shift_L), keyPress(XK_exclam), keyRelease(XK_exclam),
        keyRelease(XK_Shift_L)}},
      // Neither is on the test server's keymap: each is bound to a spare key.
      {"characters the keymap lacks",
       "\xc3\xa9\xe2\x82\xac",
       {keyPress(0xE9), keyRelease(0xE9), keyPress(0x10020AC), keyRelease(0x10020AC)}},
      {"nothing to type", "", {}},
      {"not UTF-8", "\xc3", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    injectText(state_, ValueMap{{"s", c.text}});
    EXPECT_EQ(onlyOf(received(), true), c.keys);
  }
  EXPECT_TRUE(spinUntil([&] { return keycodeNow(0xE9) == 0 && keycodeNow(0x10020AC) == 0; }, 5s))
      << "the spare keys are unbound again";
  EXPECT_EQ(outputOf(display + "xclip -selection clipboard -o"), "earlier");
}

}  // namespace
}  // namespace vessa::runner::test
