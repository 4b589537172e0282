/*
 * Exercises one agent composer in a window with synthetic pointer and key events, and checks
 * focus, sending, input method use, tooltips, row visibility and the providers through which other
 * views type into it. The fixture owns what a chat would own, such as the text buffer, the
 * attachment list and the focus requests, and counts the composer's callbacks. A test calls show
 * first and then engage if its keys must reach the field, because a new composer takes no focus on
 * its own. Key presses that the composer leaves unhandled travel up to the surrounding box, which
 * records them.
 */
#include "ui/composer/agent_composer.h"

#include <gdk/gdkkeysyms.h>
#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/providers/provider_container.h"
#include "data/preferences/preference_store.h"
#include "l10n/l10n_context.h"
#include "state/app_core/core_providers.h"
#include "state/composer/attachments/composer_attachments.h"
#include "state/composer/vk_target.h"
#include "state/files/file_dock.h"
#include "state/kit/overlays/snack_bars.h"
#include "support/temp_dir.h"
#include "ui/gtk_test.h"
#include "ui/kit/overlays/unified_overlay.h"

namespace vessa {
namespace {

// One composer in a window, over a buffer, attachment list and requests of
// the test's own, as a chat composer holds them.
class AgentComposerTest : public test::GtkTest {
 protected:
  void SetUp() override {
    test::GtkTest::SetUp();
    if (IsSkipped()) return;
    // Preferences go to a file in the test's temporary directory, and the hidden-keyboard setting
    // is fixed to false, so neither depends on the machine's own state.
    container_ = std::make_unique<ProviderContainer>(std::vector<ProviderOverride>{
        preferenceStoreProvider.overrideWithValue(
            std::make_shared<JsonFilePreferenceStore>(directory_.path() / "prefs.json")),
        composerKeyboardHiddenProvider.overrideWithValue(std::make_shared<const bool>(false))});
    overlay_ = std::make_unique<ui::UnifiedOverlay>(*container_->read(snackBarSlotProvider), [] { return theme(); },
                                                    "OK");
    column_ = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    // What the composer passes on reaches the views around it.
    column_->signal_key_press_event().connect([this](GdkEventKey* event) {
      passedOn_.push_back(event->keyval);
      return true;
    });
    overlay_->add(*column_);
    buffer_ = Gtk::TextBuffer::create();
  }
  // The window goes first, then the overlay that was inside it, then the container that both the
  // overlay and the composer were built on. Resetting an empty pointer does nothing, which covers
  // a skipped SetUp.
  void TearDown() override {
    if (overlay_) overlay_->closeAll();
    window_.reset();
    overlay_.reset();
    container_.reset();
  }
  static AppTheme theme() { return AppTheme::light(0xFF4682B4); }

  // Call it once in a test: it creates the window and packs a managed composer into the box. The
  // height is a parameter for the low-window case, and the project path decides how inserted paths
  // are written.
  ui::AgentComposer& show(int height = 600, std::optional<std::string> projectPath = "/home/ada/app") {
    ui::AgentComposerOptions options;
    options.hostId = "host-1";
    options.projectPath = std::move(projectPath);
    options.controller = buffer_;
    options.attachments = &attachments_;
    options.hintText = "Ask the agent";
    options.onSend = [this] { ++sends_; };
    options.fieldKey = "chat-composer-field";
    options.sendButtonKey = "chat-composer-send";
    options.onEscape = [this] { ++escapes_; };
    // The builder returns the widget it is given, so the context section has content whose
    // visibility can be tested.
    options.contextBuilder = [](Gtk::Widget* esc) -> Gtk::Widget* { return esc; };
    options.focusRequests = &focusRequests_;
    options.onEditingLease = [this](ComposerEditingLease lease) { leases_.push_back(lease); };
    pinnedRow_ = Gtk::make_managed<Gtk::Label>("pinned paths");
    options.pinnedPathsRow = pinnedRow_;
    options.attachmentSlots.pasteClipboard = [this] { ++pastes_; };
    composer_ = Gtk::make_managed<ui::AgentComposer>(*container_, *overlay_, L10nContext().l10n(), [] { return theme(); },
                                                     std::move(options));
    column_->pack_end(*composer_, Gtk::PACK_SHRINK);
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(640, height);
    window_->add(*overlay_);
    window_->show_all();
    // Taps are sent to fixed coordinates inside the field, so it needs a real width, not just a
    // mapped window.
    EXPECT_TRUE(pumpUntil([&] { return composer_->field().get_mapped() && composer_->field().get_allocated_width() > 50; }));
    return *composer_;
  }

  // The events go to the text view's inner text window, where GTK delivers clicks on the text; the
  // position (10, 8) is relative to that window.
  void tapField() {
    auto window = composer_->field().get_window(Gtk::TEXT_WINDOW_TEXT);
    sendPointer(window->gobj(), GDK_BUTTON_PRESS, 10, 8);
    sendPointer(window->gobj(), GDK_BUTTON_RELEASE, 10, 8);
  }
  // A full stroke. Tests that need keys to overlap, as in a chord, use press and release on their
  // own.
  void key(guint keyval, guint state = 0) {
    sendKey(*window_, keyval, GdkModifierType(state));
    release(keyval, state);
  }
  void press(guint keyval, guint state = 0) { sendKey(*window_, keyval, GdkModifierType(state)); }
  void release(guint keyval, guint state = 0) { sendKeyRelease(*window_, keyval, GdkModifierType(state)); }
  std::string text() const { return buffer_->get_text(); }
  // Engaging means that the field has become editable and has the focus; key events sent to the
  // window go to it from then on.
  void engage() {
    tapField();
    ASSERT_TRUE(pumpUntil([&] { return composer_->field().is_focus(); }));
  }

  // Declared before the container so that the directory with the preference file is destroyed
  // after it.
  test::TempDir directory_;
  std::unique_ptr<ProviderContainer> container_;
  std::unique_ptr<ui::UnifiedOverlay> overlay_;
  std::unique_ptr<Gtk::Window> window_;
  Gtk::Box* column_ = nullptr;
  Gtk::Label* pinnedRow_ = nullptr;
  ui::AgentComposer* composer_ = nullptr;
  Glib::RefPtr<Gtk::TextBuffer> buffer_;
  ComposerAttachments attachments_;
  ValueNotifier<int> focusRequests_{0};
  std::vector<guint> passedOn_;
  std::vector<ComposerEditingLease> leases_;
  int sends_ = 0;
  int escapes_ = 0;
  int pastes_ = 0;
};

// An untouched composer must not take the keyboard from the view around it, so the field starts
// without editing, cursor or focus. A tap changes all of this within the event itself, which is
// why nothing is pumped between the tap and the checks.
TEST_F(AgentComposerTest, a_fresh_composer_takes_no_focus_until_tapped_and_then_types_at_once) {
  auto& composer = show();
  // Runs for the full 100 ms, so that a focus grab made on a later frame would be caught.
  pumpUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_FALSE(composer.field().is_focus());
  EXPECT_FALSE(composer.field().get_editable());
  EXPECT_FALSE(composer.field().get_cursor_visible());
  EXPECT_FALSE(composer.field().get_can_focus());
  EXPECT_EQ(std::string(composer.field().get_name()), "chat-composer-field");

  tapField();
  EXPECT_TRUE(composer.field().is_focus()) << "focused at once, not on a later frame";
  EXPECT_TRUE(composer.engaged());
  key(GDK_KEY_h);
  key(GDK_KEY_i);
  EXPECT_EQ(text(), "hi");
  ASSERT_FALSE(leases_.empty());
  EXPECT_EQ(leases_.back(), (ComposerEditingLease{.composing = false, .hasFocus = true}));
}

TEST_F(AgentComposerTest, enter_and_its_modifiers_insert_a_line_send_or_are_passed_on) {
  // passedOn tells whether the key press should reach the box around the composer. In that case
  // the text stays as it was and nothing is sent.
  struct Case {
    const char* name;
    std::string before;
    guint keyval;
    guint state;
    std::string after;
    int sends;
    bool passedOn;
  };
  const std::vector<Case> cases = {
      {"Enter", "hi", GDK_KEY_Return, 0, "hi\n", 0, false},
      {"Shift+Enter", "hi", GDK_KEY_Return, GDK_SHIFT_MASK, "hi\n", 0, false},
      {"Control+Shift+Enter", "hi", GDK_KEY_KP_Enter, GDK_CONTROL_MASK | GDK_SHIFT_MASK, "hi\n", 0, false},
      {"Alt+Enter", "hi", GDK_KEY_Return, GDK_MOD1_MASK, "hi", 0, true},
      {"Alt+Control+Enter", "hi", GDK_KEY_Return, GDK_MOD1_MASK | GDK_CONTROL_MASK, "hi", 0, true},
      {"Control+Enter sends", "hi", GDK_KEY_Return, GDK_CONTROL_MASK, "hi", 1, false},
      {"Control+Enter with only spaces", "  ", GDK_KEY_Return, GDK_CONTROL_MASK, "  ", 0, true},
      {"Control+V pastes", "hi", GDK_KEY_v, GDK_CONTROL_MASK, "hi", 0, false},
  };
  show();
  engage();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Text and counters are reset for each case, so one that sends or inserts a line cannot colour
    // the next.
    buffer_->set_text(c.before);
    sends_ = 0;
    pastes_ = 0;
    passedOn_.clear();
    key(c.keyval, c.state);
    ASSERT_TRUE(pumpUntil([&] { return sends_ == c.sends; }));
    EXPECT_EQ(text(), c.after);
    EXPECT_EQ(!passedOn_.empty(), c.passedOn);
    // Pasting goes to the attachment hook, which here only counts, so the text must remain "hi".
    EXPECT_EQ(pastes_, c.keyval == GDK_KEY_v ? 1 : 0);
  }
}

TEST_F(AgentComposerTest, enter_while_the_input_method_composes_goes_to_it_and_inserts_no_line) {
  auto& composer = show();
  // Selects GTK's built-in simple input method before the field gets the focus, so the test does
  // not depend on the input method set up on the machine.
  g_object_set(composer.field().gobj(), "im-module", "gtk-im-context-simple", nullptr);
  engage();
  // The simple input method's hex entry: Control+Shift+U, then the code.
  press(GDK_KEY_Control_L);
  // A key event's state holds the modifiers that were down before it, so pressing Shift carries
  // Control alone, while its release still carries both.
  press(GDK_KEY_Shift_L, GDK_CONTROL_MASK);
  key(GDK_KEY_U, GDK_CONTROL_MASK | GDK_SHIFT_MASK);
  release(GDK_KEY_Shift_L, GDK_CONTROL_MASK | GDK_SHIFT_MASK);
  release(GDK_KEY_Control_L, GDK_CONTROL_MASK);
  // The digits e and 9 form the code U+00E9, which stays a preview until it is confirmed. Return
  // then commits "é" and must not also add a line break.
  key(GDK_KEY_e);
  key(GDK_KEY_9);
  ASSERT_TRUE(composer.composing()) << text();
  EXPECT_EQ(leases_.back(), (ComposerEditingLease{.composing = true, .hasFocus = true}));
  passedOn_.clear();
  key(GDK_KEY_Return);
  EXPECT_FALSE(composer.composing());
  EXPECT_EQ(text(), "\u00e9") << "the input method committed its text, and no line break came";
  EXPECT_TRUE(passedOn_.empty()) << "the input method took it";
}

// Code points of the icon font lie in Unicode's private use area.
bool holdsIconGlyph(const std::string& text) {
  // Looks at the first two bytes of a three-byte UTF-8 sequence; writing i + 2 < size keeps short
  // strings from wrapping below zero. U+F00C is EF 80 8C and matches, while U+FF01 is EF BC 81 and
  // does not, as BC lies above A3. EE and EF cannot be continuation bytes, so checking at each
  // byte position gives no false match.
  for (std::size_t i = 0; i + 2 < text.size(); ++i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const auto next = static_cast<unsigned char>(text[i + 1]);
    // U+E000 to U+F8FF: EE 80 80 to EF A3 BF.
    if (lead == 0xEE || (lead == 0xEF && next <= 0xA3)) return true;
  }
  return false;
}

void collectAccessibleNames(Gtk::Widget& widget, std::vector<std::string>& names) {
  // A widget without an accessible object, or without a name, says nothing.
  AtkObject* accessible = gtk_widget_get_accessible(widget.gobj());
  const char* name = accessible != nullptr ? atk_object_get_name(accessible) : nullptr;
  // The name is copied, because the string belongs to the accessible object.
  if (name != nullptr) names.emplace_back(name);
  if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
    for (Gtk::Widget* child : container->get_children()) collectAccessibleNames(*child, names);
  }
}

// Buttons drawn with an icon font have a private code point as their label, which a screen reader
// would otherwise read out. The whole composer is searched, so a new icon button without a name of
// its own is caught too.
TEST_F(AgentComposerTest, icon_buttons_are_read_out_by_their_purpose_never_by_the_icon_fonts_code_points) {
  auto& composer = show();
  const char* attach = atk_object_get_name(gtk_widget_get_accessible(composer.attachButton().gobj()));
  EXPECT_STREQ(attach, "Attach a file");
  std::vector<std::string> names;
  collectAccessibleNames(composer, names);
  for (const std::string& name : names) EXPECT_FALSE(holdsIconGlyph(name)) << name;
}

// Walks one composer through its states in turn: empty, white space, text, a pending upload, a
// failed one and busy. The steps build on each other, as the text "fix it" stays in the buffer to
// the end.
TEST_F(AgentComposerTest, the_send_button_says_why_it_cannot_send) {
  auto& composer = show();
  EXPECT_EQ(composer.sendFace().tooltip, "Type a message to send");
  EXPECT_EQ(composer.sendButton().get_tooltip_text(), "Type a message to send");
  EXPECT_FALSE(composer.newlineButton().get_visible());

  buffer_->set_text(" \n ");
  EXPECT_FALSE(composer.sendFace().enabled);
  EXPECT_FALSE(composer.newlineButton().get_visible()) << "white space alone is no text";

  buffer_->set_text("fix it");
  EXPECT_EQ(composer.sendButton().get_tooltip_text(), "Send message (Ctrl+Enter)");
  EXPECT_TRUE(composer.newlineButton().get_visible());

  const std::string id = attachments_.add("notes.txt", false, 12);
  EXPECT_EQ(composer.sendButton().get_tooltip_text(), "Attaching file\u2026");
  // The failed attachment stays in the list, so the tooltip and the block on sending stay too
  // until it is removed.
  attachments_.markFailed(id, "Couldn't upload the file. Try again.");
  EXPECT_EQ(composer.sendButton().get_tooltip_text(), "Attaching file\u2026");
  engage();
  key(GDK_KEY_Return, GDK_CONTROL_MASK);
  // Pumps for the full 50 ms, so that a send arriving late would still be counted.
  pumpUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_EQ(sends_, 0) << "a failed upload still holds the prompt back";

  attachments_.remove(id);
  composer.setBusy(true);
  // While busy, the button looks active but ignores taps. The shortcut does not depend on that and
  // still sends.
  EXPECT_TRUE(composer.sendFace().looksActive);
  EXPECT_FALSE(composer.sendFace().reactsToTaps);
  key(GDK_KEY_Return, GDK_CONTROL_MASK);
  EXPECT_TRUE(pumpUntil([&] { return sends_ == 1; })) << "busy does not stop Control+Enter";
}

// With little height the rows around the field give way to the content. Focus brings both back,
// while a stacked file brings back just the pinned row.
TEST_F(AgentComposerTest, a_low_window_hides_the_context_and_pinned_rows_until_the_field_is_focused) {
  auto& composer = show(499);
  ASSERT_TRUE(pumpUntil([&] { return !composer.contextSection().get_visible(); }));
  EXPECT_FALSE(composer.pinnedPathsSlot().get_visible());

  engage();
  EXPECT_TRUE(composer.contextSection().get_visible());
  EXPECT_TRUE(composer.pinnedPathsSlot().get_visible());

  // Leaves the window with no focused widget at all, so the field loses its focus without another
  // one taking it.
  window_->unset_focus();
  ASSERT_TRUE(pumpUntil([&] { return !composer.contextSection().get_visible(); }));
  // The request names the composer's own host and root path, so the file opened belongs to the
  // project the composer works on.
  container_->read(fileDockProvider.notifier())
      ->present(RootOrigin{"project-1"}, FileDockRequest{.geometry = FileDockGeometry::stack,
                                                         .hostId = "host-1",
                                                         .projectId = "project-1",
                                                         .rootPath = "/home/ada/app"});
  EXPECT_TRUE(composer.pinnedPathsSlot().get_visible()) << "a stacked file keeps the pinned row";
  EXPECT_FALSE(composer.contextSection().get_visible());
}

// Engagement belongs to the text being edited: a change of the request value starts it, and
// swapping in another buffer ends it, so typing cannot run on into another session's draft.
TEST_F(AgentComposerTest, a_focus_request_engages_the_field_and_another_sessions_text_disengages_it) {
  auto& composer = show();
  focusRequests_.setValue(1);
  ASSERT_TRUE(pumpUntil([&] { return composer.field().is_focus(); }));
  EXPECT_TRUE(composer.field().get_editable());

  composer.setController(Gtk::TextBuffer::create());
  EXPECT_FALSE(composer.engaged());
  EXPECT_FALSE(composer.field().is_focus());
  EXPECT_FALSE(composer.field().get_editable());
}

// The app's own keyboard types at the caret or over the selection, and a
// backspace never leaves half of a character written as a surrogate pair.
TEST_F(AgentComposerTest, the_keyboard_target_types_at_the_caret_over_the_selection_and_backspaces_whole_characters) {
  // The field is not engaged here: the keyboard target works on the buffer and needs no focus.
  show();
  const auto target = container_->read(vkTargetNotifier)->value();
  ASSERT_NE(target, nullptr);
  const auto select = [&](int from, int to) {
    // The first position gets the insertion mark and the second the other end of the selection.
    // Offsets count characters, not bytes or UTF-16 units, so in "a😀b" offset 2 lies just behind
    // the emoji.
    buffer_->select_range(buffer_->get_iter_at_offset(from), buffer_->get_iter_at_offset(to));
  };
  const auto caret = [&] { return buffer_->get_insert()->get_iter().get_offset(); };
  struct Case {
    std::string text;
    int from, to;
    std::function<void()> action;
    std::string expected;
    int expectedCaret;
  };
  // In "abc" with 1 to 3 selected, "bc" is replaced by "X", which leaves "aX" and the caret at 2.
  // A backspace at offset 0 changes nothing, and one over a selection removes the selection and no
  // further character.
  const std::vector<Case> cases = {
      {"abc", 1, 1, [&] { target->insertText("X"); }, "aXbc", 2},
      {"abc", 1, 3, [&] { target->insertText("X"); }, "aX", 2},
      {"abc", 0, 0, [&] { target->backspace(); }, "abc", 0},
      {"abc", 0, 2, [&] { target->backspace(); }, "c", 0},
      {"a😀b", 2, 2, [&] { target->backspace(); }, "ab", 1},
      {"é😀", 2, 2, [&] { target->insertText("ü"); }, "é😀ü", 3},
      {"ab", 1, 1, [&] { target->newline(); }, "a\nb", 2},
  };
  for (const auto& c : cases) {
    buffer_->set_text(c.text);
    select(c.from, c.to);
    c.action();
    EXPECT_EQ(text(), c.expected) << c.text << " " << c.from << ".." << c.to;
    EXPECT_EQ(caret(), c.expectedCaret) << c.text << " " << c.from << ".." << c.to;
  }
}

TEST_F(AgentComposerTest, an_inserted_path_lands_at_the_caret_without_engaging_and_the_newest_composer_owns_it) {
  auto& composer = show();
  buffer_->set_text("look at ");
  const auto insert = container_->read(composerPathInsertProvider);
  ASSERT_NE(insert->handler(), nullptr);
  (*insert->handler())("/home/ada/app/src", true);
  // The path lies under the project root "/home/ada/app", so it is written relative to it with "@"
  // in front. The directory flag adds the slash, and a space follows so that typing can go on.
  EXPECT_EQ(text(), "look at @src/ ");
  EXPECT_FALSE(composer.engaged());

  auto second = Gtk::TextBuffer::create();
  ui::AgentComposerOptions options;
  options.controller = second;
  // This composer is created with new and never put into a container, so the test decides when it
  // dies. Its options name no project path, and "/etc/hosts" is inserted as it stands. Being the
  // newer one, it takes over the insert handler.
  auto* newer = new ui::AgentComposer(*container_, *overlay_, L10nContext().l10n(), [] { return theme(); },
                                      std::move(options));
  (*insert->handler())("/etc/hosts", false);
  EXPECT_EQ(second->get_text(), "/etc/hosts ");
  delete newer;
  EXPECT_EQ(insert->handler(), nullptr) << "gone with the newest, though the older one is still shown";
}

// The chord counts when its keys are released, and only if no other key came between. The first
// sequence has k inside it and must do nothing; the second is the bare chord and engages the
// field.
TEST_F(AgentComposerTest, control_and_super_alone_engage_the_field_for_dictation_and_a_key_between_breaks_it) {
  auto& composer = show();
  // The field has no focus at this point, so these events test that the window's keys reach the
  // composer even before it is engaged.
  press(GDK_KEY_Control_L);
  press(GDK_KEY_Super_L, GDK_CONTROL_MASK);
  press(GDK_KEY_k, GDK_CONTROL_MASK | GDK_SUPER_MASK);
  release(GDK_KEY_k, GDK_CONTROL_MASK | GDK_SUPER_MASK);
  release(GDK_KEY_Super_L, GDK_CONTROL_MASK | GDK_SUPER_MASK);
  release(GDK_KEY_Control_L, GDK_CONTROL_MASK);
  EXPECT_FALSE(composer.engaged());

  press(GDK_KEY_Control_L);
  press(GDK_KEY_Super_L, GDK_CONTROL_MASK);
  release(GDK_KEY_Super_L, GDK_CONTROL_MASK | GDK_SUPER_MASK);
  release(GDK_KEY_Control_L, GDK_CONTROL_MASK);
  EXPECT_TRUE(composer.engaged()) << "the newest composer is the keyboard target, focused or not";
  EXPECT_TRUE(composer.field().is_focus());
}

}  // namespace
}  // namespace vessa
