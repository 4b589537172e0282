/*
 * Plays taps, drags and long presses on a keyboard model by key id, without any view, and compares
 * what its handlers receive. fresh() builds the model and points its handlers at state held by the
 * fixture: one list that keeps text and key output in the order sent, and three counters. The
 * gesture helpers are all made from press and release, with a drag, long press or cancel in
 * between. Tests driven by a table call fresh() for each row, so shift, modifiers and popups never
 * carry over. The model pointer is null until fresh() runs, so a test must call it before any
 * gesture.
 */
#include "state/terminal/virtual_keyboard_model.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/key_output.h"

namespace vessa {
namespace {

// What the keyboard reported, as its host view receives it.
using Sent = test::KeyOutput;
using test::keyOutput;
using test::textOutput;

class VirtualKeyboardModelTest : public ::testing::Test {
 protected:
  // A newly mounted keyboard with a swap key; nothing sent yet.
  VirtualKeyboardModel& fresh(KbSettings settings = {}) {
    sent_.clear();
    swaps_ = clicks_ = changes_ = 0;
    // Assigning here destroys the previous model, so a reference returned by an earlier fresh() is
    // no longer valid. The handlers capture the fixture, which owns the model.
    model_ = std::make_unique<VirtualKeyboardModel>(
        VirtualKeyboardModel::Handlers{
            .onText = [this](const std::string& value) { sent_.push_back(textOutput(value)); },
            .onKey =
                [this](const std::string& value, const std::vector<std::string>& modifiers) {
                  sent_.push_back(keyOutput(value, modifiers));
                },
            .onSwap = [this] { ++swaps_; },
            .onClick = [this] { ++clicks_; },
            .changed = [this] { ++changes_; },
        },
        true, "Switch input mode");
    // With default settings this must not report a change: the redraw test counts from zero after
    // fresh() and expects exactly 2 from one tap.
    model_->setSettings(settings);
    return *model_;
  }
  // The output comes from the release, not the press, so a test that needs to look between the two
  // calls them itself.
  void tap(const std::string& id) {
    model_->press(id);
    model_->release(id);
  }
  void tapAll(const std::vector<std::string>& ids) {
    for (const auto& id : ids) tap(id);
  }
  // A drag on `id` moving by each of `moves` in turn, then let go.
  void drag(const std::string& id, const std::vector<double>& moves) {
    model_->press(id);
    model_->startDrag(id);
    // Each value is a step relative to the last one, negative for up, so {-12, -8} ends 20 up.
    for (double dy : moves) model_->updateDrag(id, dy);
    model_->release(id);
  }
  // The accents a long press on `id` shows, none when it opens nothing.
  std::optional<std::vector<std::string>> longPress(const std::string& id) {
    model_->press(id);
    // A refused long press leaves the key pressed. Cancelling it drops the press without output,
    // so a caller can tap the key afterwards and count just that tap.
    if (!model_->longPress(id)) {
      model_->cancel(id);
      return std::nullopt;
    }
    EXPECT_FALSE(model_->isPressed(id)) << "the popup cancels the tap";
    // The finger still lifts after the popup has opened. This release must neither type the letter
    // nor close the popup, whose accents are read on the next line.
    model_->release(id);
    return model_->accentPopup()->accents;
  }

  std::unique_ptr<VirtualKeyboardModel> model_;
  std::vector<Sent> sent_;
  int swaps_ = 0;
  int clicks_ = 0;
  int changes_ = 0;
};

TEST_F(VirtualKeyboardModelTest, a_letter_follows_shift_and_only_caps_lock_outlasts_it) {
  struct Case {
    const char* name;
    int shiftTaps;
    std::vector<Sent> twoTaps;
    KbShift after;
  };
  // One tap on shift is spent by the first letter, giving Q then q. A second tap turns it into
  // caps lock, which both letters leave in place, and a third returns to off.
  const std::vector<Case> cases = {
      {"shift off", 0, {textOutput("q"), textOutput("q")}, KbShift::off},
      {"shift on, for one letter", 1, {textOutput("Q"), textOutput("q")}, KbShift::off},
      {"caps lock", 2, {textOutput("Q"), textOutput("Q")}, KbShift::lock},
      {"a third tap turns it off", 3, {textOutput("q"), textOutput("q")}, KbShift::off},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    for (int i = 0; i < c.shiftTaps; ++i) tap("shift");
    tapAll({"q", "q"});
    EXPECT_EQ(sent_, c.twoTaps);
    EXPECT_EQ(model_->shift(), c.after);
  }
}

TEST_F(VirtualKeyboardModelTest, sticky_modifiers_go_out_in_lock_then_arming_order_and_one_shots_end_with_the_key) {
  struct Case {
    const char* name;
    std::vector<std::string> taps;
    std::vector<Sent> sent;
    // What is still held afterwards.
    std::vector<std::string> namesAfter;
  };
  // A letter or symbol is text until a modifier is held, then it becomes a key with a list of
  // names. Locked modifiers come first, then armed ones, then shift, and the letter itself stays
  // lower case: ctrl, ctrl, alt, shift, x gives x with ctrl, alt, shift. That key spends alt and
  // shift, so the second x carries ctrl alone.
  const std::vector<Case> cases = {
      {"ctrl once, then c twice", {"ctrl", "c", "c"}, {keyOutput("c", {"ctrl"}), textOutput("c")}, {}},
      {"ctrl twice, then c and d",
       {"ctrl", "ctrl", "c", "d"},
       {keyOutput("c", {"ctrl"}), keyOutput("d", {"ctrl"})},
       {"ctrl"}},
      {"a third tap on ctrl releases it",
       {"ctrl", "ctrl", "c", "ctrl", "d"},
       {keyOutput("c", {"ctrl"}), textOutput("d")},
       {}},
      {"ctrl locked, alt armed, shift on, then x twice",
       {"ctrl", "ctrl", "alt", "shift", "x", "x"},
       {keyOutput("x", {"ctrl", "alt", "shift"}), keyOutput("x", {"ctrl"})},
       {"ctrl"}},
      {"a locked modifier comes before one armed earlier",
       {"cmd", "ctrl", "ctrl", "a"},
       {keyOutput("a", {"ctrl", "cmd"})},
       {"ctrl"}},
      {"locked ones keep the order they were locked in",
       {"alt", "alt", "ctrl", "ctrl", "k"},
       {keyOutput("k", {"alt", "ctrl"})},
       {"alt", "ctrl"}},
      {"a named key takes the modifiers", {"alt", "left", "left"}, {keyOutput("left", {"alt"}), keyOutput("left")}, {}},
      {"shift alone reaches a named key", {"shift", "tab", "tab"}, {keyOutput("tab", {"shift"}), keyOutput("tab")}, {}},
      {"a symbol with ctrl is a key, not text",
       {"page", "ctrl", "/", "/"},
       {keyOutput("/", {"ctrl"}), textOutput("/")},
       {}},
      {"the space bar and return are named keys", {"space", "return"}, {keyOutput("space"), keyOutput("enter")}, {}},
      {"comma and full stop are text", {",", "."}, {textOutput(","), textOutput(".")}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    tapAll(c.taps);
    EXPECT_EQ(sent_, c.sent);
    // An armed modifier is gone after one key, so the names left are the locked ones.
    EXPECT_EQ(model_->modifierNames(), c.namesAfter);
  }
}

TEST_F(VirtualKeyboardModelTest, a_long_press_offers_the_letters_accents_only_where_they_apply) {
  struct Case {
    const char* name;
    std::vector<std::string> before;
    bool accentsSetting;
    std::string key;
    // No value means that the long press must open nothing, which differs from a popup with an
    // empty list.
    std::optional<std::vector<std::string>> popup;
  };
  const std::vector<Case> cases = {
      {"e", {}, true, "e", std::vector<std::string>{"è", "é", "ê", "ë"}},
      {"e with shift", {"shift"}, true, "e", std::vector<std::string>{"È", "É", "Ê", "Ë"}},
      {"e with caps lock", {"shift", "shift"}, true, "e", std::vector<std::string>{"È", "É", "Ê", "Ë"}},
      {"o, in the table's order", {}, true, "o", std::vector<std::string>{"ò", "ó", "ô", "ö", "õ", "ø", "œ"}},
      {"a letter without accents", {}, true, "q", std::nullopt},
      {"the symbols page", {"page"}, true, "1", std::nullopt},
      {"the setting off", {}, false, "e", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KbSettings settings;
    settings.longPressAccents = c.accentsSetting;
    fresh(settings);
    tapAll(c.before);
    EXPECT_EQ(longPress(c.key), c.popup);
    // longPress() has already cancelled its own press, so the single output counted here can come
    // only from this tap. Switching to the symbols page sends nothing either.
    if (!c.popup) {
      tap(c.key);
      EXPECT_EQ(sent_.size(), 1u) << "without a popup the key still types on release";
    }
  }
}

TEST_F(VirtualKeyboardModelTest, an_accent_is_plain_text_and_consumes_what_was_armed) {
  fresh();
  // With ctrl armed a plain e would go out as a key. The accent must ignore ctrl, yet still use it
  // up together with shift.
  tapAll({"ctrl", "shift"});
  ASSERT_EQ(longPress("e"), (std::vector<std::string>{"È", "É", "Ê", "Ë"}));
  EXPECT_TRUE(sent_.empty()) << "the press that opened the popup types nothing";
  // The index counts from 0 in the list as shown, so 1 is É, already in upper case because shift
  // was on.
  model_->chooseAccent(1);
  // A plain lower case e proves that neither ctrl nor shift survived the accent.
  tap("e");
  EXPECT_EQ(sent_, (std::vector<Sent>{textOutput("É"), textOutput("e")}));
  EXPECT_FALSE(model_->accentPopup());
  EXPECT_FALSE(model_->modifiersActive());
  EXPECT_EQ(model_->shift(), KbShift::off);
}

TEST_F(VirtualKeyboardModelTest, the_accent_popup_closes_without_output_when_tapped_elsewhere_or_its_key_goes) {
  fresh();
  ASSERT_TRUE(longPress("a"));
  model_->press("a");
  EXPECT_FALSE(model_->longPress("a")) << "the key's popup is already open";
  // The refused long press left "a" pressed, so that press is dropped before the popup is closed.
  model_->cancel("a");
  model_->closeAccents();
  EXPECT_FALSE(model_->accentPopup());

  ASSERT_TRUE(longPress("u"));
  tap("page");
  EXPECT_FALSE(model_->accentPopup()) << "the symbols page has no u";
  // Choosing with no popup open must do nothing, as a late tap on an accent could arrive after the
  // page has changed.
  model_->chooseAccent(0);
  EXPECT_TRUE(sent_.empty());
}

TEST_F(VirtualKeyboardModelTest, a_swipe_up_of_eighteen_or_more_runs_the_secondary_action) {
  struct Case {
    const char* name;
    std::vector<std::string> before;
    std::string key;
    std::vector<double> moves;
    std::vector<Sent> sent;
  };
  // The distance that counts is the net one at release: -20 then 15 leaves 5 up, below 18, so w
  // types itself. A swipe sends its own fixed output whatever is armed: shift does not alter the 3
  // on e, and alt is not added to the ctrl+j on return.
  const std::vector<Case> cases = {
      {"20 up on w", {}, "w", {-20}, {textOutput("2")}},
      {"18 up exactly", {}, "p", {-18}, {textOutput("0")}},
      {"two moves adding up", {}, "w", {-12, -8}, {textOutput("2")}},
      {"10 up", {}, "w", {-10}, {textOutput("w")}},
      {"up and back down", {}, "w", {-20, 15}, {textOutput("w")}},
      {"downward", {}, "w", {30}, {textOutput("w")}},
      {"a digit ignores shift", {"shift"}, "e", {-25}, {textOutput("3")}},
      {"up on backspace clears the input", {}, "backspace", {-20}, {keyOutput("u", {"ctrl"})}},
      {"a short drag on backspace", {}, "backspace", {-5}, {keyOutput("backspace")}},
      {"up on return is a new line", {}, "return", {-20}, {keyOutput("j", {"ctrl"})}},
      {"a new line with alt armed goes with ctrl alone", {"alt"}, "return", {-30}, {keyOutput("j", {"ctrl"})}},
      {"a key without a swipe keeps its tap", {}, "a", {-40}, {textOutput("a")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    tapAll(c.before);
    drag(c.key, c.moves);
    EXPECT_EQ(sent_, c.sent);
    EXPECT_FALSE(model_->modifiersActive()) << "the one-shot state is consumed";
    EXPECT_EQ(model_->shift(), KbShift::off);
  }
}

TEST_F(VirtualKeyboardModelTest, a_press_shows_until_release_or_cancel_and_only_a_release_sends) {
  fresh();
  model_->press("esc");
  EXPECT_TRUE(model_->isPressed("esc"));
  model_->cancel("esc");
  EXPECT_FALSE(model_->isPressed("esc"));
  model_->release("esc");
  EXPECT_TRUE(sent_.empty()) << "a cancelled press sends nothing, even when released later";
  tap("esc");
  EXPECT_EQ(sent_, std::vector<Sent>{keyOutput("esc")});
  EXPECT_FALSE(model_->isPressed("esc"));
  // An unknown id is ignored rather than remembered as pressed.
  model_->press("no such key");
  EXPECT_FALSE(model_->isPressed("no such key"));
}

TEST_F(VirtualKeyboardModelTest, the_key_sound_plays_on_each_press_only_while_it_is_on) {
  fresh();
  tap("q");
  EXPECT_EQ(clicks_, 0) << "off by default";
  KbSettings settings;
  settings.keySound = true;
  model_->setSettings(settings);
  // Press and release are split here to tie the sound to the press: the one output so far is from
  // the earlier silent tap.
  model_->press("q");
  EXPECT_EQ(clicks_, 1);
  EXPECT_EQ(sent_.size(), 1u) << "at the press, before anything is sent";
  model_->release("q");
  // A swipe is a single press, so it adds one click however far it moves.
  drag("backspace", {-30});
  EXPECT_EQ(clicks_, 2);
  settings.haptics = false;
  model_->setSettings(settings);
  tap("q");
  EXPECT_EQ(clicks_, 3) << "haptics have no output here and no say over the sound";
}

TEST_F(VirtualKeyboardModelTest, the_swap_key_calls_its_handler_and_is_absent_without_one) {
  fresh();
  tap("swap");
  EXPECT_EQ(swaps_, 1);
  EXPECT_TRUE(sent_.empty());
  // The second argument decides whether the layout has a swap key. The handlers can stay empty
  // because this model is asked only for its layout.
  VirtualKeyboardModel withoutSwap({}, false);
  EXPECT_EQ(withoutSwap.layout(400).find("swap"), nullptr);
  EXPECT_NE(model_->layout(400).find("swap"), nullptr);
}

TEST_F(VirtualKeyboardModelTest, nothing_that_leaves_the_keys_as_they_were_asks_for_a_redraw) {
  fresh();
  tap("q");
  EXPECT_EQ(changes_, 2) << "pressed, then released: nothing sticky was there to consume";
  changes_ = 0;
  // Each call from here to the language change asks for a state the model is already in: equal
  // settings, no popup, a key that is not pressed, no active language. None may report a change,
  // and the release may not send a second q.
  model_->setSettings(model_->settings());
  model_->closeAccents();
  model_->cancel("q");
  model_->release("q");
  model_->setLanguageActive(false);
  EXPECT_EQ(changes_, 0);
  EXPECT_EQ(sent_.size(), 1u);
}

TEST_F(VirtualKeyboardModelTest, an_active_input_language_withdraws_the_accents) {
  fresh();
  // The popup has to be open first, or the check after the language change would pass without
  // showing anything.
  ASSERT_TRUE(longPress("e"));
  model_->setLanguageActive(true);
  EXPECT_FALSE(model_->accentPopup());
  EXPECT_EQ(longPress("e"), std::nullopt);
}

}  // namespace
}  // namespace vessa
