/*
 * Paints the external addresses editor, its form with errors and the direct connection help, and
 * compares each with a stored image per theme. A test case pairs a `GoldenView` with a theme; the
 * view's member function opens the sheet and returns its panel, or null if it did not appear.
 * `SetUp` pins what could change the pixels from run to run: fonts, probe results, style sheet,
 * cursor blinking, animations and the pointer's place. The style sheet is installed for the whole
 * screen, so `TearDown` has to take it off again.
 */
#include <gtkmm/cssprovider.h>
#include <gtkmm/window.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "database/app_database.h"
#include "state/hosts/hosts_provider.h"
#include "state/routes/reachable_gua_probes.h"
#include "support/pinned_fonts.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"
#include "test_paths.h"
#include "theme/theme_style_sheet.h"
#include "ui/golden_cases.h"
#include "ui/gtk_test.h"
#include "ui/reachable/direct_connection_help_sheet.h"
#include "ui/reachable/reachable_endpoints_sheet.h"
#include "ui/sheet_window.h"

namespace vessa {
namespace {

// Declared ahead because `GoldenView` holds a pointer to a member of this class, while the class
// names `GoldenView` in its own parameter type.
class ReachableGoldensTest;

struct GoldenView {
  const char* name;
  Gtk::Widget* (ReachableGoldensTest::*show)();
};
// GoogleTest finds this through the argument's namespace and prints the view's name in place of
// its raw bytes.
void PrintTo(const GoldenView& view, std::ostream* out) { *out << view.name; }

const Instant kProbedAt = Instant::fromSecondsSinceEpoch(1767225600, true);

// Finishes at once; it serves as the recheck action the help sheet asks for.
Task<void> nothing() { co_return; }

// The external addresses editor and the direct-connection help as their
// sheets show them over a window on a display of the test's own, with the
// theme's root style sheet and pinned fonts.
class ReachableGoldensTest : public test::GtkTest,
                             public ::testing::WithParamInterface<std::tuple<GoldenView, test::GoldenTheme>> {
 protected:
  void SetUp() override {
    GtkTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(test::pinTestFonts());
    // Paths and database both lie in this case's temporary directory, so cases share no stored
    // state.
    container_.emplace(std::vector<ProviderOverride>{
        test::pathsInsideOverride(directory_), test::databaseInsideOverride(directory_),
        reachableGuaProbeStatusesProvider.overrideWith([](Ref) {
          return std::make_shared<const std::vector<ReachableGuaProbeStatus>>(std::vector<ReachableGuaProbeStatus>{
              {.address = "2a01:db9::1", .port = 50022, .outcome = ReachableGuaProbeOutcome::refused,
               .probedAt = kProbedAt},
              {.address = "2a01:db9::2", .port = 50022, .outcome = ReachableGuaProbeOutcome::timeout,
               .probedAt = kProbedAt}});
        })});
    // The subscription is held until `TearDown`, and the wait is needed because the value is
    // dereferenced right after it.
    installation_ = container_->listen(installationIdProvider, [](const auto&, const auto&) {});
    ASSERT_TRUE(runUntil([&] { return container_->read(installationIdProvider).valueOrNull() != nullptr; }));
    own_ = *container_->read(installationIdProvider).valueOrNull();

    const auto theme = test::goldenAppTheme(std::get<test::GoldenTheme>(GetParam()).dark);
    // The lambda takes the theme by value, as the window may ask for it after `SetUp` has
    // returned.
    sheets_.emplace(*container_, [theme] { return theme; }, 560, 1000);
    css_ = Gtk::CssProvider::create();
    css_->load_from_data(themeStyleSheet(theme));
    Gtk::StyleContext::add_provider_for_screen(sheets_->window().get_screen(), css_,
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    sheets_->window().get_style_context()->add_class("vessa-root");
    ASSERT_TRUE(pumpUntil([&] { return sheets_->window().get_mapped(); }));
    // A blinking cursor or a running animation would make the image depend on the moment of
    // painting.
    g_object_set(gtk_settings_get_for_screen(sheets_->window().get_screen()->gobj()), "gtk-cursor-blink", FALSE,
                 "gtk-enable-animations", FALSE, nullptr);
    auto* display = sheets_->window().get_display()->gobj();
    // Moves the pointer towards the far corner of the display, so that no widget is painted in its
    // hover state.
    gdk_device_warp(gdk_seat_get_pointer(gdk_display_get_default_seat(display)), gdk_display_get_default_screen(display),
                    1900, 1060);
  }
  void TearDown() override {
    // The screen is reached through the window, so the style provider must be removed before the
    // window is reset. Left in place, it would also style the cases that follow in the same
    // process.
    if (sheets_) {
      sheets_->overlay().closeAll();
      runUntilIdle();
      Gtk::StyleContext::remove_provider_for_screen(sheets_->window().get_screen(), css_);
    }
    sheets_.reset();
    // The subscription is closed while its container still exists.
    installation_.close();
    container_.reset();
    runUntilIdle();
    GtkTest::TearDown();
  }

  Gtk::Widget* panel(const char* key) {
    if (sheets_->shownPanel([&](auto done) { return pumpUntil(done); }) == nullptr) return nullptr;
    return sheets_->overlay().panelWithCaptureKey(key);
  }
  Gtk::Widget* openEditor() {
    // One IPv4 and one IPv6 host, with different transports and route classes, so the list paints
    // both kinds of row.
    const std::vector<ReachableEndpoint> endpoints = {
        {.host = "203.0.113.5", .port = 2222, .transport = "ssh", .routeClass = "public_direct"},
        {.host = "2001:db8::7", .port = 50022, .transport = "app_auth_tcp_v1", .routeClass = "user_relay"}};
    spawn(ui::showReachableEndpointsSheet(sheets_->context(), endpoints, own_), "editor under test");
    return panel("reachable-endpoints-sheet");
  }

 public:
  // The views are public because the table after the class takes their addresses from outside it.
  Gtk::Widget* editorList() { return openEditor(); }
  // A host pasted with its brackets and a port below the range, as typed:
  // each error under its field.
  Gtk::Widget* editorFormWithErrors() {
    auto* shown = openEditor();
    if (shown == nullptr) return nullptr;
    auto* view = test::descendants<ui::ReachableEndpointsEditorView>(shown).at(0);
    // Opens the add form before its fields are filled. Save is not pressed, so the errors have to
    // come from the typed text.
    view->editor().startAdd();
    view->host().set_text("[2001:db8::8]");
    view->port().set_text("80");
    runUntilIdle();
    auto* error = test::namedWidget(shown, "reachable-endpoint-port-error");
    // If the error label is not found, the wait runs out and the view counts as not shown.
    return pumpUntil([&] { return error != nullptr && error->get_mapped(); }) ? shown : nullptr;
  }
  Gtk::Widget* help() {
    auto probes = *container_->read(reachableGuaProbeStatusesProvider);
    auto recheck = [] { return nothing(); };
    spawn(ui::showDirectConnectionHelpSheet(sheets_->context(), probes, std::move(recheck)), "help under test");
    return panel("direct-connection-help");
  }

 protected:
  // Declared first and so destroyed last, after the members that may use files in it.
  test::TempDir directory_;
  std::optional<ProviderContainer> container_;
  ProviderSubscription installation_;
  std::string own_;
  std::optional<test::SheetWindow> sheets_;
  Glib::RefPtr<Gtk::CssProvider> css_;
};

// Each name is also the start of an image's file name, so renaming a view means renaming its
// images.
const GoldenView kViews[] = {
    {"reachable_endpoints_list", &ReachableGoldensTest::editorList},
    {"reachable_endpoints_form_errors", &ReachableGoldensTest::editorFormWithErrors},
    {"direct_connection_help", &ReachableGoldensTest::help},
};

TEST_P(ReachableGoldensTest, the_view_paints_as_its_golden) {
  const auto& [view, theme] = GetParam();
  auto* shown = (this->*view.show)();
  ASSERT_NE(shown, nullptr) << view.name << " never showed";
  // Lets two seconds pass before painting, so that timed changes from opening the sheet are over.
  advance(std::chrono::seconds(2));
  ASSERT_TRUE(test::paintFrames(sheets_->window(), [&](auto done) { return pumpUntil(done); }));
  // The file name joins view and theme, as in "direct_connection_help_" followed by the theme's
  // name and ".png".
  EXPECT_TRUE(test::widgetMatchesGolden(*shown, VESSA_TESTS_DIR + "/ui/reachable/goldens/" + view.name + "_" +
                                                    theme.name + ".png"));
}

// Crosses the three views with the golden themes, so a new view needs one image for each theme.
INSTANTIATE_TEST_SUITE_P(Views, ReachableGoldensTest,
                         ::testing::Combine(::testing::ValuesIn(kViews), ::testing::ValuesIn(test::kGoldenThemes)),
                         test::goldenCaseName<GoldenView>);

}  // namespace
}  // namespace vessa
