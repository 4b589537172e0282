/*
 * Feeds key events to the field that passes desktop typing on to a remote Mac, and checks what it
 * sends and when it holds the keyboard. show() builds a frame-like window around the field and
 * wires its callbacks to two logs, one for text and keys and one for keyboard visibility.
 * textFocus_ plays the host's text focus: changing it drives the field's settings and can make it
 * take the keyboard. Tests compare whole logs, so extra, missing or reordered entries fail.
 */
#include "ui/virtual_display/remote_system_ime_view.h"

#include <gtest/gtest.h>
#include <gtkmm/box.h>
#include <gtkmm/entry.h>
#include <gtkmm/window.h>

#include <memory>
#include <string>
#include <vector>

#include "core/memory/gobject_ptr.h"
#include "state/kit/overlays/snack_bars.h"
#include "theme/app_theme.h"
#include "ui/frame/keyboard_engagement.h"
#include "ui/gtk_test.h"
#include "ui/kit/overlays/unified_overlay.h"

namespace vessa {
namespace {

// One key stroke; without a state it has no modifiers held.
struct Key {
  guint keyval;
  GdkModifierType state = GdkModifierType(0);
};

// The field in a frame window as the app has it: under the overlay stack,
// with the frame's keyboard engagement attached, beside an ordinary entry
// the focus can move to.
class RemoteSystemImeViewTest : public test::GtkTest {
 protected:
  // The engagement is attached to the window and refers to the overlay inside it, so it goes
  // first.
  void TearDown() override {
    engagement_.reset();
    window_.reset();
    GtkTest::TearDown();
  }

  // The field keeps a pointer to textFocus_ and callbacks that capture the fixture, so both must
  // outlive the window. The focus value is set before the field is built, so an active host field
  // is there from the start.
  void show(VdTextFocus focus = {}) {
    textFocus_.setValue(focus);
    ui::RemoteSystemImeViewParams params;
    params.textFocus = &textFocus_;
    // Text and keys go into one list, which lets a test check their order relative to each other.
    params.sendText = [this](const std::string& text) { sent_.push_back("text " + text); };
    params.sendKey = [this](const std::string& key, const std::vector<std::string>& mods) {
      std::string line = "key " + key;
      // Modifiers follow the key in the order they were passed: Alt+Shift+t is logged as "key t
      // alt shift".
      for (const auto& mod : mods) line += " " + mod;
      sent_.push_back(line);
    };
    params.onVisibilityChanged = [this](bool visible) { visibility_.push_back(visible); };
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(300, 200);
    overlay_ = Gtk::make_managed<ui::UnifiedOverlay>(slot_, [] { return AppTheme::light(defaultThemeSeed); }, "OK");
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    entry_ = Gtk::make_managed<Gtk::Entry>();
    field_ = Gtk::make_managed<ui::RemoteSystemImeView>(params);
    box->pack_start(*entry_, Gtk::PACK_SHRINK);
    box->pack_start(*field_, Gtk::PACK_SHRINK);
    overlay_->add(*box);
    window_->add(*overlay_);
    // Attached and engaged before the window is shown, so the field already finds the frame's
    // keyboard handling in place when it is mapped.
    engagement_ = std::make_unique<ui::KeyboardEngagement>(*overlay_, [] {});
    engagement_->attach(window_.get());
    engagement_->setEngaged(true);
    window_->show_all();
    ASSERT_TRUE(pumpUntil([&] { return field_->get_mapped(); }));
    giveKeyboardFocus(*window_);
  }

  void takeKeyboard() {
    // The request need not take effect at once, so the helper waits until the field reports that
    // it holds the keyboard.
    field_->takeKeyboard();
    ASSERT_TRUE(pumpUntil([&] { return field_->holdsKeyboard(); }));
  }

  void type(const std::vector<Key>& keys) {
    for (const auto& key : keys) {
      // Events go to the window rather than the field, so they pass through the frame's key
      // handling as real typing does. The release follows each press, and the loop runs once after
      // the last key.
      sendKey(*window_, key.keyval, key.state);
      sendKeyRelease(*window_, key.keyval, key.state);
    }
    runUntilIdle();
  }

  SnackBarSlot slot_;
  ValueNotifier<VdTextFocus> textFocus_{VdTextFocus{}};
  std::unique_ptr<Gtk::Window> window_;
  ui::UnifiedOverlay* overlay_ = nullptr;
  Gtk::Entry* entry_ = nullptr;
  ui::RemoteSystemImeView* field_ = nullptr;
  std::unique_ptr<ui::KeyboardEngagement> engagement_;
  std::vector<std::string> sent_;
  std::vector<bool> visibility_;
};

TEST_F(RemoteSystemImeViewTest, desktop_keys_reach_the_host_as_text_or_named_keys) {
  // Plain typing is expected as text, while editing keys, function keys and combinations with
  // Ctrl, Alt or Super are expected as named keys. Shift alone stays text ("A"), but beside Alt it
  // is a modifier, and the key is then named in lower case. The dead accent logs nothing by
  // itself; the é follows once the second key commits it.
  struct Case {
    const char* name;
    VdTextFocus focus;
    std::vector<Key> keys;
    std::vector<std::string> sent;
  };
  const VdTextFocus multiline{.active = true, .multiline = true};
  const std::vector<Case> cases = {
      {"a letter", {}, {{GDK_KEY_a}}, {"text a"}},
      {"a shifted letter", {}, {{GDK_KEY_A, GDK_SHIFT_MASK}}, {"text A"}},
      {"a composed letter, once it is committed", {}, {{GDK_KEY_dead_acute}, {GDK_KEY_e}}, {"text é"}},
      {"Return on the empty field", {}, {{GDK_KEY_Return}}, {"key enter"}},
      {"BackSpace on the empty field", {}, {{GDK_KEY_BackSpace}}, {"key backspace"}},
      {"Return in a multiline host field", multiline, {{GDK_KEY_Return}}, {"key enter"}},
      {"Ctrl+c", {}, {{GDK_KEY_c, GDK_CONTROL_MASK}}, {"key c ctrl"}},
      {"Super+l", {}, {{GDK_KEY_l, GDK_SUPER_MASK}}, {"key l cmd"}},
      {"Alt+Shift+t", {}, {{GDK_KEY_T, GdkModifierType(GDK_MOD1_MASK | GDK_SHIFT_MASK)}}, {"key t alt shift"}},
      {"F5", {}, {{GDK_KEY_F5}}, {"key f5"}},
      {"Page Up", {}, {{GDK_KEY_Page_Up}}, {"key pageup"}},
      {"Escape, Tab and an arrow", {}, {{GDK_KEY_Escape}, {GDK_KEY_Tab}, {GDK_KEY_Left}}, {"key esc", "key tab", "key left"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one fixture, so the log of the previous case has to go before the new window
    // is shown.
    sent_.clear();
    show(c.focus);
    takeKeyboard();
    type(c.keys);
    EXPECT_EQ(sent_, c.sent);
    EXPECT_TRUE(field_->holdsKeyboard()) << "Tab and Escape leave the keyboard with the host";
  }
}

TEST_F(RemoteSystemImeViewTest, pasted_lines_into_a_multiline_host_field_are_sent_with_enter_between) {
  show({.active = true, .multiline = true});
  ASSERT_TRUE(pumpUntil([&] { return field_->holdsKeyboard(); })) << "an active host field takes the keyboard";
  // Emits the input method's commit signal directly, with a line break in the text. Handlers run
  // during the emission, so the log can be read without pumping. The break becomes an enter key
  // between the lines and none follows the last one.
  g_signal_emit_by_name(field_->inputContext(), "commit", "one\ntwo");
  EXPECT_EQ(sent_, (std::vector<std::string>{"text one", "key enter", "text two"}));
}

TEST_F(RemoteSystemImeViewTest, a_secure_host_field_is_obscured_single_line_without_suggestions) {
  // secure and multiline are both set to show that secure wins: the field stays at one line.
  show({.active = true, .secure = true, .multiline = true});
  ASSERT_TRUE(pumpUntil([&] { return field_->holdsKeyboard(); }));
  const RemoteTextFieldSettings settings = field_->settings();
  EXPECT_TRUE(settings.obscured);
  EXPECT_EQ(settings.maximumLines, 1);
  EXPECT_FALSE(settings.suggestions);
  // Both start at values that differ from the expected ones, so a read that changed nothing would
  // fail the checks.
  GtkInputPurpose purpose = GTK_INPUT_PURPOSE_FREE_FORM;
  GtkInputHints hints = GTK_INPUT_HINT_NONE;
  g_object_get(field_->inputContext(), "input-purpose", &purpose, "input-hints", &hints, nullptr);
  EXPECT_EQ(purpose, GTK_INPUT_PURPOSE_PASSWORD);
  EXPECT_NE(hints & GTK_INPUT_HINT_NO_SPELLCHECK, 0);
  EXPECT_EQ(hints & GTK_INPUT_HINT_WORD_COMPLETION, 0);

  // A composition left open when the host's field goes is dropped, not kept.
  const auto preedit = [&] {
    gchar* text = nullptr;
    // GTK returns a newly allocated string here; GlibString takes it over and frees it.
    gtk_im_context_get_preedit_string(field_->inputContext(), &text, nullptr, nullptr);
    return std::string(GlibString(text).get());
  };
  type({{GDK_KEY_dead_acute}});
  EXPECT_NE(preedit(), "");
  // The composition is gone right after this call with no loop run, so the field must react while
  // the notifier is being set. The empty log shows that the half-typed accent was not sent to the
  // host either.
  textFocus_.setValue({});
  EXPECT_EQ(preedit(), "");
  EXPECT_TRUE(sent_.empty());
  g_object_get(field_->inputContext(), "input-purpose", &purpose, nullptr);
  EXPECT_EQ(purpose, GTK_INPUT_PURPOSE_FREE_FORM);
}

TEST_F(RemoteSystemImeViewTest, the_keyboard_is_held_until_the_focus_moves_or_the_field_is_disabled) {
  show();
  EXPECT_FALSE(field_->holdsKeyboard()) << "a host without text focus leaves the keyboard alone";
  takeKeyboard();
  EXPECT_EQ(visibility_, (std::vector<bool>{true}));

  entry_->grab_focus();
  ASSERT_TRUE(pumpUntil([&] { return !field_->holdsKeyboard(); }));
  EXPECT_EQ(visibility_, (std::vector<bool>{true, false}));

  takeKeyboard();
  field_->setEnabled(false);
  ASSERT_TRUE(pumpUntil([&] { return !field_->holdsKeyboard(); }));
  // Asking while disabled must be a no-op; the visibility log checked below would otherwise end in
  // another true.
  field_->takeKeyboard();
  runUntilIdle();
  EXPECT_FALSE(field_->holdsKeyboard()) << "the on-screen keyboard is open";
  EXPECT_EQ(visibility_, (std::vector<bool>{true, false, true, false}));
}

TEST_F(RemoteSystemImeViewTest, frame_shortcuts_do_not_fire_while_the_field_holds_the_keyboard) {
  show();
  // Connected as the frame connects its shortcuts: on the window, before it hands the key on.
  int shortcuts = 0;
  // This handler returns true for Ctrl+C, which ends the key's delivery. A zero count together
  // with "key c ctrl" in the log therefore shows that the field got the key before the frame's
  // shortcut could take it.
  window_->signal_key_press_event().connect(
      [&](GdkEventKey* event) {
        if (event->keyval != GDK_KEY_c || (event->state & GDK_CONTROL_MASK) == 0) return false;
        ++shortcuts;
        return true;
      },
      false);
  takeKeyboard();
  type({{GDK_KEY_c, GDK_CONTROL_MASK}});
  EXPECT_EQ(shortcuts, 0);
  EXPECT_EQ(sent_, (std::vector<std::string>{"key c ctrl"}));

  entry_->grab_focus();
  ASSERT_TRUE(pumpUntil([&] { return !field_->holdsKeyboard(); }));
  type({{GDK_KEY_c, GDK_CONTROL_MASK}});
  EXPECT_EQ(shortcuts, 1) << "elsewhere the shortcut works as before";
  // Still the one entry from before: with the focus in the other entry the key no longer goes to
  // the host.
  EXPECT_EQ(sent_.size(), 1u);
}

}  // namespace
}  // namespace vessa
