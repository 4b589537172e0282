/*
 * Opens the Mac password dialog over a test window and checks how the password is shown, handed
 * back and wiped. open() builds the window, its style sheet and the prompt, starts the request and
 * finds the dialog's field and button by widget name; the outcome arrives in a future that the
 * tests wait on. The fixture keeps an extra reference to the field so that its text can still be
 * read once the dialog is gone. A golden test paints the restart prompt in each theme.
 */
#include "ui/virtual_display/mac_password_dialog.h"

#include <gtkmm/cssprovider.h>
#include <gtkmm/entry.h>

#include <memory>
#include <optional>
#include <string>

#include "core/memory/gobject_ptr.h"
#include "l10n/app_locale.h"
#include "l10n/gen/app_localizations.h"
#include "support/pinned_fonts.h"
#include "test_paths.h"
#include "theme/theme_style_sheet.h"
#include "ui/golden_cases.h"
#include "ui/gtk_test.h"
#include "ui/kit/action_button.h"
#include "ui/sheet_window.h"

namespace vessa {
namespace {

// Quotes and spaces check that the text comes back unchanged. The tail "83z" is what the
// accessibility checks search for, so the two must change together.
const std::string kPassword = "Mq4 'pw\" 83z";

// The dialog over a window of the test's own display, in the theme's root
// style sheet; nothing blinks.
class MacPasswordDialogTest : public test::GtkTest {
 protected:
  // Must run before a test uses panel_, field_, action_ or result_. The style provider is added to
  // the whole screen, not just this window, which is why TearDown() has to remove it again.
  void open(bool dark, MacPasswordPrompt prompt) {
    const auto theme = test::goldenAppTheme(dark);
    sheets_.emplace(container_, [theme] { return theme; }, 560, 520);
    css_ = Gtk::CssProvider::create();
    css_->load_from_data(themeStyleSheet(theme));
    Gtk::StyleContext::add_provider_for_screen(sheets_->window().get_screen(), css_,
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    sheets_->window().get_style_context()->add_class("vessa-root");
    ASSERT_TRUE(pumpUntil([&] { return sheets_->window().get_mapped(); }));
    // Cursor and animation settings belong to the screen, so they can be set once the window has
    // one; doing it before the request means the dialog is created under them.
    g_object_set(gtk_settings_get_for_screen(sheets_->window().get_screen()->gobj()), "gtk-cursor-blink", FALSE,
                 "gtk-enable-animations", FALSE, nullptr);
    result_ = ui::requestMacPassword(sheets_->overlay(), *texts_, [theme] { return theme; }, std::move(prompt)).start();
    panel_ = sheets_->shownPanel([&](auto done) { return pumpUntil(done); });
    ASSERT_NE(panel_, nullptr);
    field_ = dynamic_cast<Gtk::Entry*>(test::namedWidget(panel_, "display-mac-password"));
    action_ = dynamic_cast<ui::AppActionButton*>(test::namedWidget(panel_, "display-mac-password-action"));
    ASSERT_TRUE(field_ && action_);
    // Held past the dialog, to read what the field kept once it closed.
    heldField_.reset(GTK_ENTRY(g_object_ref(field_->gobj())));
  }
  // The order matters: open dialogs close while the overlay still exists, the provider is removed
  // while the window can still name its screen, and the held entry is released before the window
  // goes. The base class comes last because the loop is still needed until then.
  void TearDown() override {
    if (sheets_) {
      sheets_->overlay().closeAll();
      runUntilIdle();
      Gtk::StyleContext::remove_provider_for_screen(sheets_->window().get_screen(), css_);
    }
    heldField_.reset();
    sheets_.reset();
    runUntilIdle();
    GtkTest::TearDown();
  }

  // Waits as well as asks: it pumps the loop until the future completes, and returns false if that
  // does not happen in time.
  bool closed() { return pumpUntil([&] { return result_.isCompleted(); }); }
  std::string heldText() const { return gtk_entry_get_text(heldField_.get()); }

  std::shared_ptr<const AppLocalizations> texts_ = lookupAppLocalizations(AppLocale{"en"});
  ProviderContainer container_;
  std::optional<test::SheetWindow> sheets_;
  Glib::RefPtr<Gtk::CssProvider> css_;
  Future<std::optional<std::string>> result_;
  Gtk::Widget* panel_ = nullptr;
  Gtk::Entry* field_ = nullptr;
  ui::AppActionButton* action_ = nullptr;
  GObjectPtr<GtkEntry> heldField_;
};

TEST_F(MacPasswordDialogTest, the_field_is_obscured_named_by_its_label_and_empties_when_the_dialog_closes) {
  open(false, macUnlockPrompt(*texts_));
  EXPECT_FALSE(field_->get_visibility());
  EXPECT_EQ(field_->get_invisible_char(), U'•');
  EXPECT_EQ(field_->get_input_purpose(), Gtk::INPUT_PURPOSE_PASSWORD);
  EXPECT_TRUE(field_->is_focus());
  field_->set_text(kPassword);
  runUntilIdle();
  EXPECT_EQ(field_->get_accessible()->get_name(), "Mac password");
  // What a screen reader reads of the field is the obscuring characters.
  const GlibString read(atk_text_get_text(ATK_TEXT(field_->get_accessible()->gobj()), 0, -1));
  ASSERT_NE(read, nullptr);
  const std::string spoken(read.get());
  // Searching for the tail catches a partly obscured password too, which a comparison with the
  // full text would miss. The check for a bullet below rules out passing on an empty string.
  EXPECT_EQ(spoken.find("83z"), std::string::npos) << spoken;
  EXPECT_NE(spoken.find("•"), std::string::npos) << spoken;
  EXPECT_EQ(action_->get_accessible()->get_name(), "Unlock");
  // Looks through the accessible names in the whole panel, since a label or tooltip could repeat
  // the text even when the field hides it.
  for (auto* widget : test::descendants<Gtk::Widget>(panel_)) {
    const auto accessible = widget->get_accessible();
    if (accessible) EXPECT_EQ(accessible->get_name().raw().find("83z"), std::string::npos) << widget->get_name();
  }

  action_->clicked();
  ASSERT_TRUE(closed());
  EXPECT_EQ(result_.value(), kPassword);
  // The result can complete before the closing work is done, so the loop runs dry before the field
  // is read.
  runUntilIdle();
  EXPECT_EQ(heldText(), "");
}

TEST_F(MacPasswordDialogTest, an_empty_field_submits_nothing_and_a_dismissed_dialog_yields_none) {
  open(false, macRestartPrompt(*texts_));
  // Button and Enter are both tried on the empty field; an unfinished result and one remaining
  // route show that neither closed the dialog.
  action_->clicked();
  field_->activate();
  runUntilIdle();
  EXPECT_FALSE(result_.isCompleted());
  EXPECT_EQ(sheets_->overlay().routeCount(), 1);

  // Text is typed first so that dismissal has something to discard: the result must be empty
  // rather than the typed password, and the field must be wiped on this path as well.
  field_->set_text(kPassword);
  sheets_->overlay().tapBarrier();
  ASSERT_TRUE(closed());
  EXPECT_EQ(result_.value(), std::nullopt);
  runUntilIdle();
  EXPECT_EQ(heldText(), "");
}

TEST_F(MacPasswordDialogTest, the_keyboard_done_key_submits_a_typed_password) {
  open(false, macUnlockPrompt(*texts_));
  field_->set_text(kPassword);
  // activate() raises the signal that GTK's entry emits for Enter.
  field_->activate();
  ASSERT_TRUE(closed());
  EXPECT_EQ(result_.value(), kPassword);
}

class MacPasswordDialogGoldensTest : public MacPasswordDialogTest,
                                     public ::testing::WithParamInterface<test::GoldenTheme> {};

// The restart's question, its field holding a typed password.
TEST_P(MacPasswordDialogGoldensTest, the_dialog_paints_as_its_golden) {
  ASSERT_TRUE(test::pinTestFonts());
  open(GetParam().dark, macRestartPrompt(*texts_));
  auto* display = sheets_->window().get_display()->gobj();
  // Moves the pointer away, since one resting on the dialog could paint a hover look into the
  // picture.
  gdk_device_warp(gdk_seat_get_pointer(gdk_display_get_default_seat(display)), gdk_display_get_default_screen(display),
                  1900, 1060);
  // The obscured field draws one character per letter, so the golden depends on the length of this
  // text.
  field_->set_text("secret");
  // The entrance runs on the loop's clock.
  advance(std::chrono::seconds(1));
  ASSERT_TRUE(test::paintFrames(sheets_->window(), [&](auto done) { return pumpUntil(done); }));
  EXPECT_TRUE(test::widgetMatchesGolden(*panel_, VESSA_TESTS_DIR + "/ui/virtual_display/goldens/mac_password_dialog_" +
                                                     GetParam().name + ".png"));
}

// The theme's name becomes the test's suffix, so it may hold just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Dialog, MacPasswordDialogGoldensTest, ::testing::ValuesIn(test::kGoldenThemes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vessa
