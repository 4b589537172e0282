/*
 * Checks what a press on a link leads to, at two levels. The first fixture tests the long press
 * helper alone, which installs its handlers on a recognizer and chooses between menu and tap by
 * pointer kind and holding time. The second asks markdownLinkRecognizer for a recognizer per text
 * run and checks which presses open the link and which its menu. Handlers are called by hand in
 * the order down, wait, up, and the results are collected as strings.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "state/markdown/link_long_press.h"
#include "state/markdown/markdown_inline_spans.h"
#include "support/loop_test.h"

namespace vessa {
namespace {

class LinkLongPress : public test::LoopTest {
 protected:
  LinkLongPress() {
    attachLinkLongPressMenu(
        recognizer_, [this](TapPosition at) { events_.push_back("menu " + std::to_string(int(at.x))); },
        [this] { events_.push_back("tap"); });
  }

  // Time has to pass between down and up, because the long press fires while the pointer is still
  // held. The release then comes from the same spot.
  void press(TapPointerKind kind, Duration held) {
    recognizer_.onTapDown(kind, TapPosition{7, 9});
    advance(held);
    recognizer_.onTapUp(TapPosition{7, 9});
    runUntilIdle();
  }

  TapRecognizer recognizer_;
  std::vector<std::string> events_;
};

TEST_F(LinkLongPress, a_touch_held_400_ms_opens_the_menu_where_it_went_down_and_its_release_opens_nothing) {
  // Exactly 400 ms is enough. The release that follows must not add a tap, or the link would open
  // behind its menu.
  press(TapPointerKind::touch, milliseconds(400));
  EXPECT_EQ(events_, std::vector<std::string>{"menu 7"});
}

TEST_F(LinkLongPress, a_shorter_touch_and_any_mouse_or_pen_press_open_the_link) {
  // One millisecond short of the limit is still a tap. Mouse and pen presses stay taps even at two
  // seconds.
  press(TapPointerKind::touch, milliseconds(399));
  press(TapPointerKind::mouse, seconds(2));
  press(TapPointerKind::pen, seconds(2));
  EXPECT_EQ(events_, (std::vector<std::string>{"tap", "tap", "tap"}));
  EXPECT_EQ(clock().pendingTimers(), 0u);
}

TEST_F(LinkLongPress, a_cancelled_touch_does_nothing_and_the_next_press_starts_afresh) {
  recognizer_.onTapDown(TapPointerKind::touch, TapPosition{1, 1});
  advance(milliseconds(200));
  recognizer_.onTapCancel();
  // Goes well past the 400 ms mark, so a timer that outlived the cancel would show up as a menu.
  advance(seconds(1));
  EXPECT_TRUE(events_.empty());

  press(TapPointerKind::touch, milliseconds(450));
  // The long press before this one suppressed its own release. That mark has to be cleared when a
  // new press goes down, or this short tap would be lost.
  press(TapPointerKind::touch, milliseconds(10));
  EXPECT_EQ(events_, (std::vector<std::string>{"menu 7", "tap"})) << "a fired long press is forgotten at the next press";
}

TEST_F(LinkLongPress, a_touch_still_held_when_the_recognizer_goes_fires_nothing) {
  {
    // Lives only inside this block, so it is destroyed while its long press is still pending. The
    // wait after the block would expose a timer that kept running.
    TapRecognizer shortLived;
    attachLinkLongPressMenu(shortLived, [this](TapPosition) { events_.push_back("menu"); }, nullptr);
    shortLived.onTapDown(TapPointerKind::touch, TapPosition{});
  }
  advance(seconds(1));
  EXPECT_TRUE(events_.empty());
}

// What each kind of press on a link run does, given the link's target.
class MarkdownLinkRecognizerTest : public test::LoopTest {
 protected:
  MarkdownInlineOptions options(bool menuOnTap) {
    MarkdownInlineOptions o;
    o.menuOnTap = menuOnTap;
    o.onLinkTap = [this](const std::string& href) { events_.push_back("open " + href); };
    o.onLinkMenu = [this](TapPosition, const MarkdownLinkTarget& target) {
      events_.push_back("menu " + target.href + " #" + std::to_string(target.ordinal));
    };
    return o;
  }
  // A run without an ordinal is a link that was not numbered. It can be opened but offers no menu.
  static MarkdownTextRun run(std::string href, std::optional<int> ordinal) {
    MarkdownTextRun r;
    r.href = std::move(href);
    r.linkOrdinal = ordinal;
    return r;
  }
  std::vector<std::string> events_;
};

TEST_F(MarkdownLinkRecognizerTest, presses_open_the_link_or_its_menu_by_kind_of_link_and_press) {
  enum class Press { click, rightClick, longTouch };
  // The long touch lasts 600 ms, beyond the limit, yet a web link simply opens: the long press
  // menu is reserved for file paths. A right click needs a numbered link, and menuOnTap sends an
  // ordinary click to the menu.
  const struct {
    const char* name;
    std::string href;
    std::optional<int> ordinal;
    bool menuOnTap;
    Press press;
    std::vector<std::string> expected;
  } cases[] = {
      {"click on a web link", "https://a.example", 0, false, Press::click, {"open https://a.example"}},
      {"long touch on a web link opens no menu", "https://a.example", 0, false, Press::longTouch,
       {"open https://a.example"}},
      {"right click on any numbered link", "https://a.example", 2, false, Press::rightClick,
       {"menu https://a.example #2"}},
      {"long touch on a file path", "vessapath:/src/a.cpp:3", 1, false, Press::longTouch,
       {"menu vessapath:/src/a.cpp:3 #1"}},
      {"click on a file path", "docs/a.md", 1, false, Press::click, {"open docs/a.md"}},
      {"click with menu on tap", "https://a.example", 4, true, Press::click, {"menu https://a.example #4"}},
      {"right click on a plain link does nothing", "https://a.example", std::nullopt, false, Press::rightClick, {}},
      {"click on a linked code span", "vessatask:task-a-b", std::nullopt, false, Press::click,
       {"open vessatask:task-a-b"}},
  };
  for (const auto& c : cases) {
    // The list is shared by all rows, so leftovers from the previous one have to go.
    events_.clear();
    auto recognizer = markdownLinkRecognizer(options(c.menuOnTap), run(c.href, c.ordinal));
    ASSERT_TRUE(recognizer) << c.name;
    const TapPosition at{3, 4};
    if (c.press == Press::rightClick) {
      // A handler may be unset when the link has no use for that press. The check lets such a
      // press pass as doing nothing, which is what the unnumbered link's row expects.
      if (recognizer->onSecondaryTapUp) recognizer->onSecondaryTapUp(at);
    } else {
      const bool touch = c.press == Press::longTouch;
      if (recognizer->onTapDown) recognizer->onTapDown(touch ? TapPointerKind::touch : TapPointerKind::mouse, at);
      advance(touch ? milliseconds(600) : milliseconds(50));
      if (recognizer->onTapUp) recognizer->onTapUp(at);
    }
    runUntilIdle();
    EXPECT_EQ(events_, c.expected) << c.name;
  }
}

TEST_F(MarkdownLinkRecognizerTest, text_that_is_no_link_gets_no_recognizer) {
  EXPECT_FALSE(markdownLinkRecognizer(options(false), MarkdownTextRun{}));
  // An empty target counts as no link even when the run carries a number, so the ordinal alone
  // never makes text pressable.
  EXPECT_FALSE(markdownLinkRecognizer(options(false), run("", 0)));
}

}  // namespace
}  // namespace vessa
