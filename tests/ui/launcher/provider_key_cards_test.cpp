/*
 * Checks a provider's key fields from the host check through typing and saving, then compares
 * three of their states with stored pictures. ProviderKeyFields holds the state,
 * ProviderLaunchFields displays it, and the tests change the first and read the second. The
 * fixture's save action only records the call and the typed key; tests that need a running save
 * start one on fields_ themselves with a connection that yields no host after five seconds. The
 * picture suite reuses show() and the teardown, but puts its windows on a private display shared
 * by its cases.
 */
#include "ui/launcher/provider_key_cards.h"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <gtkmm/box.h>
#include <gtkmm/window.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "core/async/async.h"
#include "core/providers/provider_container.h"
#include "state/kit/kit_paint.h"
#include "support/english_texts.h"
#include "support/pinned_fonts.h"
#include "test_paths.h"
#include "ui/golden_cases.h"
#include "ui/gtk_test.h"
#include "ui/kit/action_button.h"
#include "ui/kit/pulse/pulse_spinner.h"
#include "ui/private_gdk_display.h"
#include "ui/sheet_window.h"

namespace vessa {
namespace {

constexpr int kWidth = 400;

// What the launcher lays the fields on: the theme's surface.
class Surface : public Gtk::Box {
 public:
  explicit Surface(AppTheme theme) : Gtk::Box(Gtk::ORIENTATION_VERTICAL), theme_(std::move(theme)) {}

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    // The background is painted before the base class draws the children; the other order would
    // cover them.
    setSourceArgb(cr->cobj(), theme_.colorScheme.surface);
    cairo_paint(cr->cobj());
    return Gtk::Box::on_draw(cr);
  }

 private:
  AppTheme theme_;
};

// One provider's key fields in a window 400 wide, the launcher's save
// action counted and run on the fields with a host out of reach.
class ProviderKeyCardsViewTest : public test::GtkTest {
 protected:
  void SetUp() override {
    GtkTest::SetUp();
    if (IsSkipped()) return;
    container_.emplace(std::vector<ProviderOverride>{});
    show(KeyProvider::deepseek, false);
  }
  // Taken down from the outside in: the window displays the view, the view refers to the fields,
  // and the fields refer to the container.
  void TearDown() override {
    window_.reset();
    view_.reset();
    fields_.reset();
    container_.reset();
  }
  // May be called again within a test to switch provider or theme. The old window and view are
  // dropped before fields_ is replaced, because the view holds a reference to the fields it was
  // built on.
  void show(KeyProvider provider, bool dark) {
    window_.reset();
    view_.reset();
    theme_ = test::goldenAppTheme(dark);
    fields_ = std::make_unique<ProviderKeyFields>(provider, *container_, test::english,
                                                  [this](const std::string& page) { opened_.push_back(page); });
    view_ = std::make_unique<ui::ProviderLaunchFields>(
        *fields_, [this] { return theme_; },
        ui::ProviderKeyCardActions{.save = [this] {
          ++saves_;
          savedKeys_.push_back(fields_->typedKey());
        }});
    // Managed, so the window's destruction takes it along; surface_ may be used only while window_
    // lives.
    surface_ = Gtk::make_managed<Surface>(theme_);
    surface_->set_border_width(12);
    surface_->pack_start(*view_, Gtk::PACK_SHRINK);
    window_ = std::make_unique<Gtk::Window>();
    // The window is moved to the chosen display before it is shown.
    if (display_) display_->take(*window_);
    window_->set_default_size(kWidth, 100);
    window_->add(*surface_);
    window_->show_all();
  }

  std::optional<ProviderContainer> container_;
  // The goldens' own display; the run's display otherwise.
  test::PrivateGdkDisplay* display_ = nullptr;
  AppTheme theme_ = test::goldenAppTheme(false);
  std::unique_ptr<ProviderKeyFields> fields_;
  std::unique_ptr<ui::ProviderLaunchFields> view_;
  Surface* surface_ = nullptr;
  std::unique_ptr<Gtk::Window> window_;
  int saves_ = 0;
  std::vector<std::string> savedKeys_;
  std::vector<std::string> opened_;
};

TEST_F(ProviderKeyCardsViewTest, the_fields_follow_what_the_host_check_found) {
  // No answer has been set yet, which counts as checking. setKeyPresent then makes it three
  // states: unset shows a spinner, true shows nothing and false shows the card.
  EXPECT_EQ(view_->form(), ProviderKeyFieldsForm::checking);
  ASSERT_NE(view_->checkingSpinner(), nullptr);
  ASSERT_TRUE(pumpUntil([&] { return view_->get_allocated_height() > 0; }));
  EXPECT_EQ(view_->get_allocated_height(), 20);
  EXPECT_EQ(view_->card(), nullptr);

  fields_->setKeyPresent(true);
  EXPECT_EQ(view_->checkingSpinner(), nullptr);
  EXPECT_EQ(view_->card(), nullptr);
  EXPECT_TRUE(view_->get_children().empty()) << "a host with a key shows nothing";

  fields_->setKeyPresent(false);
  ASSERT_NE(view_->card(), nullptr);
  EXPECT_EQ(view_->card()->explanation().get_text(), std::string(test::english->sessionUseOwnDeepseekApi()));
}

TEST_F(ProviderKeyCardsViewTest, the_key_field_is_a_password_field_that_never_names_the_key) {
  // The card exists only once the key is known to be missing, so this must come before card() is
  // dereferenced.
  fields_->setKeyPresent(false);
  auto& card = *view_->card();
  auto& field = card.field();
  EXPECT_FALSE(field.get_visibility()) << "bullets, not the key";
  EXPECT_EQ(field.get_input_purpose(), Gtk::INPUT_PURPOSE_PASSWORD);
  EXPECT_TRUE(field.get_input_hints() & Gtk::INPUT_HINT_NO_SPELLCHECK);
  EXPECT_FALSE(field.get_input_hints() & Gtk::INPUT_HINT_WORD_COMPLETION);
  EXPECT_EQ(field.get_placeholder_text(), "Paste key…");
  EXPECT_EQ(field.get_name(), "new-session-deepseek-key-field");
  EXPECT_EQ(field.get_accessible()->get_name(), "DeepSeek API key");

  field.set_text("sk-visible-nowhere");
  EXPECT_EQ(fields_->typedKey(), "sk-visible-nowhere");
  // Walks the whole widget tree, not just the field, since any accessible name or description
  // could be read aloud.
  for (auto* widget : test::descendants<Gtk::Widget>(view_.get())) {
    const auto accessible = widget->get_accessible();
    EXPECT_EQ(accessible->get_name().find("sk-visible"), std::string::npos) << widget->get_name();
    EXPECT_EQ(accessible->get_description().find("sk-visible"), std::string::npos) << widget->get_name();
  }
  card.getKeyButton().clicked();
  EXPECT_EQ(opened_, std::vector<std::string>{"https://platform.deepseek.com/api_keys"});
}

TEST_F(ProviderKeyCardsViewTest, enter_in_the_field_saves_as_the_button_does_and_a_running_save_takes_no_press) {
  // Replaces the DeepSeek view that SetUp made, so references to a card may be taken only after
  // this.
  show(KeyProvider::zai, false);
  fields_->setKeyPresent(false);
  auto& card = *view_->card();
  card.field().set_text("sk-typed");
  card.saveButton().clicked();
  ASSERT_TRUE(pumpUntil([&] { return saves_ == 1; }));
  // The key event goes to the focus widget of the window, so both the window and the field need
  // the focus before Return is sent.
  giveKeyboardFocus(*window_);
  card.field().grab_focus();
  sendKey(*window_, GDK_KEY_Return);
  ASSERT_TRUE(pumpUntil([&] { return saves_ == 2; }));
  EXPECT_EQ(savedKeys_, (std::vector<std::string>{"sk-typed", "sk-typed"}));
  EXPECT_EQ(card.field().get_accessible()->get_name(), "z.ai API key");
  EXPECT_NE(card.field().get_name(), "new-session-deepseek-key-field") << "Z.ai's field has no key";

  // A save that waits on the host: the button spins and is not pressed again.
  auto pending = fields_->save([]() -> Task<std::shared_ptr<SshHandle>> {
    co_await sleep(seconds(5));
    co_return nullptr;
  }, [] { return true; }).start();
  EXPECT_TRUE(fields_->saving());
  EXPECT_FALSE(card.saveButton().is_sensitive());
  EXPECT_NE(card.saveSpinner(), nullptr);
  // The spinner must not cost the button its accessible name.
  EXPECT_EQ(card.saveButton().get_accessible()->get_name(), "Save");
  sendKey(*window_, GDK_KEY_Return);
  // Waits a little in vain, so that a wrongly accepted Return would have had time to raise saves_
  // to 3.
  pumpUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_EQ(saves_, 2);
  // Ends the sleep. The save then gets a null host and finishes, which frees the button again.
  advance(seconds(5));
  await(std::move(pending));
  EXPECT_TRUE(card.saveButton().is_sensitive());
  EXPECT_EQ(card.saveSpinner(), nullptr);
  EXPECT_EQ(card.field().get_text(), "sk-typed") << "not saved: the key stays typed";
}

// One state to picture. An empty present means the host check has not answered, and saving is
// paired with a missing key, since the card appears only then.
struct GoldenView {
  const char* name;
  KeyProvider provider;
  std::optional<bool> present;
  bool saving;
};

void PrintTo(const GoldenView& view, std::ostream* out) { *out << view.name; }

// The fields on the theme's surface, on a display of the suite's own with
// pinned fonts. Spinners stand still outside a pulse scope.
class ProviderKeyCardsGoldensTest : public ProviderKeyCardsViewTest,
                                    public ::testing::WithParamInterface<std::tuple<GoldenView, test::GoldenTheme>> {
 public:
  static void SetUpTestSuite() {
    // Leaves suiteDisplay_ null when there is no display to test on.
    if (!GtkTest::displayReady()) return;
    suiteDisplay_ = std::make_unique<test::PrivateGdkDisplay>();
    if (auto* display = suiteDisplay_->display()) {
      // A blinking cursor or a running animation would make the picture depend on the moment it
      // was taken.
      g_object_set(gtk_settings_get_for_screen(gdk_display_get_default_screen(display)), "gtk-cursor-blink", FALSE,
                   "gtk-enable-animations", FALSE, nullptr);
    }
  }
  static void TearDownTestSuite() { suiteDisplay_.reset(); }

 protected:
  // Calls GtkTest::SetUp directly and skips the parent's, which would show a DeepSeek view before
  // the display is chosen. The skip check has to precede the use of suiteDisplay_, and show() is
  // left to the test, which knows the provider and theme.
  void SetUp() override {
    GtkTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(test::pinTestFonts());
    ASSERT_NE(suiteDisplay_->display(), nullptr);
    display_ = suiteDisplay_.get();
    container_.emplace(std::vector<ProviderOverride>{});
  }

  static inline std::unique_ptr<test::PrivateGdkDisplay> suiteDisplay_;
};

TEST_P(ProviderKeyCardsGoldensTest, the_fields_paint_as_their_golden) {
  const auto& [view, theme] = GetParam();
  show(view.provider, theme.dark);
  fields_->setKeyPresent(view.present);
  std::optional<Future<void>> pending;
  if (view.saving) {
    // Gives the field content, so the picture shows a filled field beside the spinning button.
    fields_->setTypedKey("sk-0123456789");
    pending = fields_->save([]() -> Task<std::shared_ptr<SshHandle>> {
      co_await sleep(seconds(5));
      co_return nullptr;
    }, [] { return true; }).start();
  }
  // Away from every window, so that nothing paints as hovered.
  auto* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display_->display()));
  gdk_device_warp(pointer, gdk_display_get_default_screen(display_->display()), 1270, 1010);
  // The size is checked as well as the mapping, because an unallocated GTK widget reports a width
  // of 1.
  ASSERT_TRUE(pumpUntil([&] { return window_->get_mapped() && surface_->get_allocated_width() > 1; }));
  pumpUntil([] { return false; }, std::chrono::milliseconds(100));
  ASSERT_TRUE(test::paintFrames(*window_, [&](auto done) { return pumpUntil(done); }));
  EXPECT_TRUE(test::widgetMatchesGolden(*view_, VESSA_TESTS_DIR + "/ui/launcher/goldens/" +
                                                       std::string(view.name) + "_" + theme.name + ".png"));
  // The suspended save refers to fields_, so it is run to its end before TearDown destroys them.
  if (pending) {
    advance(seconds(5));
    await(std::move(*pending));
  }
}

const GoldenView kViews[] = {
    {"key_fields_checking", KeyProvider::zai, std::nullopt, false},
    {"connect_card_deepseek", KeyProvider::deepseek, false, false},
    {"connect_card_zai_saving", KeyProvider::zai, false, true},
};

INSTANTIATE_TEST_SUITE_P(Views, ProviderKeyCardsGoldensTest,
                         ::testing::Combine(::testing::ValuesIn(kViews), ::testing::ValuesIn(test::kGoldenThemes)),
                         test::goldenCaseName<GoldenView>);

}  // namespace
}  // namespace vessa
