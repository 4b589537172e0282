#include <gtkmm/box.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/expander.h>
#include <gtkmm/window.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "core/async/stream.h"
#include "services/ime/ime_licenses.h"
#include "services/web_preview/web_vendor_licenses.h"
#include "state/auth/auth_providers.h"
#include "state/voice_input/voice_transcription_consent.h"
#include "support/pinned_fonts.h"
#include "support/private_keyring.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"
#include "test_paths.h"
#include "theme/theme_style_sheet.h"
#include "ui/golden_cases.h"
#include "ui/gtk_test.h"
#include "ui/settings/about_detail.h"
#include "ui/settings/enhanced_input_detection_toggle.h"
#include "ui/settings/keyboard_detail.h"
#include "ui/sheet_window.h"

namespace vessa {
namespace {

class KeyboardAboutGoldensTest;

struct GoldenView {
  const char* name;
  Gtk::Widget* (KeyboardAboutGoldensTest::*show)();
};
void PrintTo(const GoldenView& view, std::ostream* out) { *out << view.name; }

// The keyboard and about sections, the licences dialog and the enhanced
// input detection switch, signed in with voice consent given, in a window on
// a display of the test's own with the theme's root style sheet and pinned
// fonts.
class KeyboardAboutGoldensTest : public test::GtkTest,
                                 public ::testing::WithParamInterface<std::tuple<GoldenView, test::GoldenTheme>> {
 protected:
  void SetUp() override {
    GtkTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(test::pinTestFonts());
    assets_.set("VESSA_ASSETS_DIR", std::string(VESSA_TESTS_DIR) + "/../assets");
    registerImeLicenses();
    registerWebVendorLicenses();
    users_.add(AuthUser{"user-1", "ana@example.com"});
    container_.emplace(std::vector<ProviderOverride>{
        test::pathsInsideOverride(directory_), test::databaseInsideOverride(directory_),
        authUserProvider.overrideWith([this](Ref) { return users_.stream(); })});
    consent_ = container_->listen(voiceTranscriptionConsentProvider, [](const auto&, const auto&) {});
    ASSERT_TRUE(runUntil([&] { return !container_->read(voiceTranscriptionConsentProvider).isLoading(); }));
    run(container_->read(voiceTranscriptionConsentProvider.notifier())->set(true));

    const auto theme = test::goldenAppTheme(std::get<test::GoldenTheme>(GetParam()).dark);
    sheets_.emplace(*container_, [theme] { return theme; }, 560, 1000);
    css_ = Gtk::CssProvider::create();
    css_->load_from_data(themeStyleSheet(theme));
    Gtk::StyleContext::add_provider_for_screen(sheets_->window().get_screen(), css_,
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    sheets_->window().get_style_context()->add_class("vessa-root");
    ASSERT_TRUE(pumpUntil([&] { return sheets_->window().get_mapped(); }));
    // The stock widgets' transitions run on real time: off, a picture does
    // not depend on when it was taken.
    g_object_set(gtk_settings_get_for_screen(sheets_->window().get_screen()->gobj()), "gtk-cursor-blink", FALSE,
                 "gtk-enable-animations", FALSE, nullptr);
    // Away from the window, so that no row paints as hovered.
    auto* display = sheets_->window().get_display()->gobj();
    gdk_device_warp(gdk_seat_get_pointer(gdk_display_get_default_seat(display)), gdk_display_get_default_screen(display),
                    1900, 1060);
  }
  void TearDown() override {
    if (sheets_) {
      sheets_->overlay().closeAll();
      if (auto* holder = holderBox(); holder != nullptr && shown_ != nullptr) holder->remove(*shown_);
    }
    shown_.reset();
    if (sheets_) Gtk::StyleContext::remove_provider_for_screen(sheets_->window().get_screen(), css_);
    sheets_.reset();
    consent_.close();
    container_.reset();
    runUntilIdle();
    GtkTest::TearDown();
  }

  Gtk::Box* holderBox() { return dynamic_cast<Gtk::Box*>(sheets_->overlay().get_child()); }
  bool place(std::unique_ptr<Gtk::Widget> view) {
    shown_ = std::move(view);
    holderBox()->pack_start(*shown_, Gtk::PACK_EXPAND_WIDGET);
    holderBox()->show_all();
    return pumpUntil([&] { return shown_->get_allocated_height() > 1; });
  }

 public:
  Gtk::Widget* keyboard() {
    if (!place(std::make_unique<ui::KeyboardDetail>(sheets_->context()))) return nullptr;
    auto* list = test::descendants<Gtk::ScrolledWindow>(shown_.get()).at(0);
    return dynamic_cast<Gtk::Bin*>(list->get_child())->get_child();
  }
  Gtk::Widget* about() {
    if (!place(std::make_unique<ui::AboutDetail>(sheets_->context()))) return nullptr;
    auto* list = test::descendants<Gtk::ScrolledWindow>(shown_.get()).at(0);
    return dynamic_cast<Gtk::Bin*>(list->get_child())->get_child();
  }
  // Opened at its first package.
  Gtk::Widget* licenses() {
    if (!place(std::make_unique<ui::AboutDetail>(sheets_->context()))) return nullptr;
    dynamic_cast<Gtk::Button*>(test::namedWidget(shown_.get(), "about-licenses"))->clicked();
    auto* panel = sheets_->shownPanel([&](auto done) { return pumpUntil(done); });
    if (panel == nullptr) return nullptr;
    if (!pumpUntil([&] { return !test::descendants<Gtk::Expander>(panel).empty(); })) return nullptr;
    test::descendants<Gtk::Expander>(panel).front()->set_expanded(true);
    return panel;
  }
  Gtk::Widget* enhancedInputSwitch() {
    auto box = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    box->set_border_width(20);
    box->pack_start(*Gtk::make_managed<ui::EnhancedInputDetectionToggle>(sheets_->context(), "local", "This computer"),
                    Gtk::PACK_SHRINK);
    auto* raw = box.get();
    if (!place(std::move(box))) return nullptr;
    auto* toggle = test::descendants<ui::EnhancedInputDetectionToggle>(raw).at(0);
    return pumpUntil([&] { return toggle->get_allocated_height() > 1; }) ? toggle : nullptr;
  }

 protected:
  test::TempDir directory_;
  test::ScopedEnvironment assets_;
  StreamController<std::optional<AuthUser>> users_;
  std::optional<ProviderContainer> container_;
  ProviderSubscription consent_;
  std::optional<test::SheetWindow> sheets_;
  Glib::RefPtr<Gtk::CssProvider> css_;
  std::unique_ptr<Gtk::Widget> shown_;
};

const GoldenView kViews[] = {
    {"keyboard_detail", &KeyboardAboutGoldensTest::keyboard},
    {"about_detail", &KeyboardAboutGoldensTest::about},
    {"license_page", &KeyboardAboutGoldensTest::licenses},
    {"enhanced_input_detection_switch", &KeyboardAboutGoldensTest::enhancedInputSwitch},
};

TEST_P(KeyboardAboutGoldensTest, the_view_paints_as_its_golden) {
  const auto& [view, theme] = GetParam();
  auto* shown = (this->*view.show)();
  ASSERT_NE(shown, nullptr) << view.name << " never showed";
  advance(std::chrono::seconds(2));
  ASSERT_TRUE(test::paintFrames(sheets_->window(), [&](auto done) { return pumpUntil(done); }));
  EXPECT_TRUE(test::widgetMatchesGolden(*shown, VESSA_TESTS_DIR + "/ui/settings/goldens/" + view.name + "_" +
                                                    theme.name + ".png"));
}

INSTANTIATE_TEST_SUITE_P(Views, KeyboardAboutGoldensTest,
                         ::testing::Combine(::testing::ValuesIn(kViews), ::testing::ValuesIn(test::kGoldenThemes)),
                         test::goldenCaseName<GoldenView>);

}  // namespace
}  // namespace vessa
