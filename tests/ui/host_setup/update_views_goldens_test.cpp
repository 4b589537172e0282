/*
 * Paints five views of the update sheet, the release notes sheet and the build number entry in
 * each golden theme and compares them with stored images. Every test case is a pair of view and
 * theme; the view is a pointer to a fixture method that brings the widget up and returns it, or
 * null if it never got there. SetUp() removes what would make two runs differ, such as fonts,
 * animations, the blinking cursor and the place of the pointer. The update run is scripted, so a
 * download can be held at one point while it is painted.
 */
#include <gtkmm/box.h>
#include <gtkmm/cssprovider.h>

#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "state/settings/device_preferences.h"
#include "support/pinned_fonts.h"
#include "support/private_keyring.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"
#include "test_paths.h"
#include "theme/theme_style_sheet.h"
#include "ui/golden_cases.h"
#include "ui/gtk_test.h"
#include "ui/host_setup/app_update_sheet.h"
#include "ui/host_setup/release_notes_entry.h"
#include "ui/host_setup/release_notes_sheet.h"
#include "ui/host_setup/scripted_update_run.h"
#include "ui/kit/action_button.h"
#include "ui/sheet_window.h"

namespace vessa {
namespace {

// The entries differ on purpose: one with notes of two lines, one with a single line, and one with
// neither date nor notes, so the history image covers all three forms.
constexpr char kNotes[] = R"([
  {"build": 264, "version": "1.11.25", "date": "2027-01-02",
   "notes": "The operation bar offers newer Linux builds and installs them.\nRelease notes open from the build number."},
  {"build": 263, "version": "1.11.24", "date": "2026-12-19", "notes": "Changed host keys are refused before sign-in."},
  {"build": 262, "version": "1.11.23", "date": "", "notes": ""}
])";

// Declared ahead because the two types need each other: GoldenView points to methods of the
// fixture, and the fixture takes a GoldenView as its parameter.
class UpdateViewsGoldensTest;

// The name becomes part of the image's file name, so renaming a view means renaming its images.
// The method returns the widget to paint, which may be smaller than the window.
struct GoldenView {
  const char* name;
  Gtk::Widget* (UpdateViewsGoldensTest::*show)();
};
// GoogleTest finds this by its name and argument type; without it a failing case would print the
// raw bytes of the struct.
void PrintTo(const GoldenView& view, std::ostream* out) { *out << view.name; }

// The two sheets and the operation bar's entry over a real database, with
// release notes of the test's own, in a window on a display of the test's
// own with the theme's root style sheet and pinned fonts.
class UpdateViewsGoldensTest : public test::GtkTest,
                               public ::testing::WithParamInterface<std::tuple<GoldenView, test::GoldenTheme>> {
 protected:
  void SetUp() override {
    GtkTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(test::pinTestFonts());
    std::ofstream(assets_ / "release_notes.json") << kNotes;
    environment_.set("VESSA_ASSETS_DIR", assets_.path().string());
    container_.emplace(std::vector<ProviderOverride>{test::pathsInsideOverride(directory_)});
    prefs_ = container_->listen(devicePreferencesProvider, [](const auto&, const auto&) {});
    ASSERT_TRUE(runUntil([&] { return container_->read(devicePreferencesRowProvider).hasValue(); }, seconds(30)));

    const auto theme = test::goldenAppTheme(std::get<test::GoldenTheme>(GetParam()).dark);
    // The theme is captured by value, since the window keeps asking for it after SetUp() has
    // returned.
    sheets_.emplace(*container_, [theme] { return theme; }, 560, 760);
    css_ = Gtk::CssProvider::create();
    css_->load_from_data(themeStyleSheet(theme));
    // The style sheet applies to the whole screen and not to this window alone, so TearDown() has
    // to take it off again or the next theme would be painted over it.
    Gtk::StyleContext::add_provider_for_screen(sheets_->window().get_screen(), css_,
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    sheets_->window().get_style_context()->add_class("vessa-root");
    ASSERT_TRUE(pumpUntil([&] { return sheets_->window().get_mapped(); }));
    // A blinking cursor or a running animation would make the image depend on the moment it is
    // taken.
    g_object_set(gtk_settings_get_for_screen(sheets_->window().get_screen()->gobj()), "gtk-cursor-blink", FALSE,
                 "gtk-enable-animations", FALSE, nullptr);
    // Moves the real pointer toward the far corner, so that no view is painted as hovered just
    // because the pointer rested on it.
    auto* display = sheets_->window().get_display()->gobj();
    gdk_device_warp(gdk_seat_get_pointer(gdk_display_get_default_seat(display)), gdk_display_get_default_screen(display),
                    1900, 1060);
  }
  // Runs after a skipped or failed SetUp() too, hence the check on sheets_. The window goes before
  // the container it was built on.
  void TearDown() override {
    if (sheets_) {
      sheets_->overlay().closeAll();
      Gtk::StyleContext::remove_provider_for_screen(sheets_->window().get_screen(), css_);
    }
    runUntilIdle();
    sheets_.reset();
    // The downloading view leaves its run suspended on this completer. Completing it and running
    // the loop lets the coroutine finish while run_ still exists; tryComplete() is also reached by
    // the views that started no run.
    run_.end.tryComplete();
    runUntilIdle();
    prefs_.close();
    container_.reset();
    runUntil([&] { return loop().externalWork() == 0; });
    GtkTest::TearDown();
  }

  Gtk::Widget* panel() { return sheets_->shownPanel([&](auto done) { return pumpUntil(done); }); }
  // Gives the first descendant of the type, or null if there is none.
  template <class Content>
  Content* content(Gtk::Widget* panel) {
    auto found = test::descendants<Content>(panel);
    return found.empty() ? nullptr : found.front();
  }

 public:
  // The view methods are public because kViews takes their addresses from outside the class. The
  // sheet is spawned and not awaited, so that the test can go on to wait for its panel while the
  // sheet stays open.
  Gtk::Widget* updateAvailable() {
    spawn(ui::showAppUpdateSheet(sheets_->context(),
                                 test::offeredUpdate(false, "Faster reconnects after sleep.\nThe release notes open "
                                                            "from the build number in the operation bar."),
                                 run_.services()),
          "update sheet");
    return panel();
  }
  // A required update whose download is three quarters in.
  Gtk::Widget* updateDownloading() {
    spawn(ui::showAppUpdateSheet(sheets_->context(), test::offeredUpdate(true), run_.services()), "update sheet");
    auto* shown = panel();
    if (shown == nullptr) return nullptr;
    content<ui::AppUpdateSheetContent>(shown)->updateButton().clicked();
    // The click's work runs first, so the event below reaches a sheet whose run is already under
    // way.
    runUntilIdle();
    // 1,500,000 of 2,000,000 bytes is the fraction 0.75. As run_.end stays open, the run does not
    // finish and the sheet keeps showing this state while it is painted.
    run_.events.add(AppSelfUpdateProgress{AppSelfUpdateStage::downloading, 1'500'000, 2'000'000, 0.75, std::nullopt});
    const bool busy = pumpUntil([&] {
      return content<ui::AppUpdateSheetContent>(shown)->shown().bottom == AppUpdateSheetBottom::busy &&
             content<ui::AppUpdateSheetContent>(shown)->progressBar().get_mapped();
    });
    return busy ? shown : nullptr;
  }
  Gtk::Widget* releaseNotesCurrent() { return releaseNotes(ReleaseNotesBodyKind::current); }
  Gtk::Widget* releaseNotesHistory() {
    // The mode is set before the sheet opens, so it comes up as the history and the toggle need
    // not be pressed.
    await(container_->read(devicePreferencesProvider.notifier())->setReleaseNotesShowAll(true));
    if (!runUntil([&] { return container_->read(devicePreferencesProvider)->releaseNotesShowAll; }, seconds(30))) {
      return nullptr;
    }
    return releaseNotes(ReleaseNotesBodyKind::history);
  }
  // Under the pointer, on the surface of the bar.
  Gtk::Widget* releaseNotesEntry() {
    auto* holder = dynamic_cast<Gtk::Box*>(sheets_->overlay().get_child());
    auto* box = Gtk::make_managed<Gtk::Box>();
    box->set_border_width(12);
    box->set_halign(Gtk::ALIGN_START);
    box->set_valign(Gtk::ALIGN_START);
    // The entry sits in a box with a border of 12, and the box is what gets returned, so the image
    // includes some of the surface around the entry.
    auto* entry = Gtk::make_managed<ui::ReleaseNotesEntry>(sheets_->context());
    box->pack_start(*entry, Gtk::PACK_SHRINK);
    holder->pack_start(*box, Gtk::PACK_SHRINK);
    holder->show_all();
    if (!pumpUntil([&] { return entry->get_mapped() && entry->get_allocated_width() > 1; })) return nullptr;
    // The pointer was moved away in SetUp(), so the hover comes from an event sent to the widget,
    // which must be mapped and laid out by then.
    crossWidget(*entry, GDK_ENTER_NOTIFY);
    return entry->hovered() ? box : nullptr;
  }

 protected:
  Gtk::Widget* releaseNotes(ReleaseNotesBodyKind body) {
    spawn(ui::showReleaseNotesSheet(sheets_->context()), "release notes sheet");
    auto* shown = panel();
    if (shown == nullptr) return nullptr;
    // Waits for the wanted body, since the panel can be up before its notes are; a body of another
    // kind ends in null and fails the test.
    return pumpUntil([&] { return content<ui::ReleaseNotesSheetContent>(shown)->shown().body == body; }) ? shown
                                                                                                        : nullptr;
  }

  test::TempDir directory_;
  test::TempDir assets_;
  test::ScopedEnvironment environment_;
  std::optional<ProviderContainer> container_;
  ProviderSubscription prefs_;
  // Declared before sheets_ and so destroyed after it: the sheet's callbacks hold the address of
  // this object.
  test::ScriptedUpdateRun run_;
  std::optional<test::SheetWindow> sheets_;
  Glib::RefPtr<Gtk::CssProvider> css_;
};

const GoldenView kViews[] = {
    {"app_update_sheet_available", &UpdateViewsGoldensTest::updateAvailable},
    {"app_update_sheet_downloading", &UpdateViewsGoldensTest::updateDownloading},
    {"release_notes_sheet_current", &UpdateViewsGoldensTest::releaseNotesCurrent},
    {"release_notes_sheet_history", &UpdateViewsGoldensTest::releaseNotesHistory},
    {"release_notes_entry_hovered", &UpdateViewsGoldensTest::releaseNotesEntry},
};

TEST_P(UpdateViewsGoldensTest, the_view_paints_as_its_golden) {
  const auto& [view, theme] = GetParam();
  auto* shown = (this->*view.show)();
  ASSERT_NE(shown, nullptr) << view.name << " never showed";
  // Gives timed changes, such as the one a hover may start, two seconds to come to rest before the
  // frame is painted.
  advance(std::chrono::seconds(2));
  ASSERT_TRUE(test::paintFrames(sheets_->window(), [&](auto done) { return pumpUntil(done); }));
  // The file name is the view's name, an underscore and the theme's name, so the first view is
  // looked for as app_update_sheet_available_ followed by the theme.
  EXPECT_TRUE(test::widgetMatchesGolden(*shown, VESSA_TESTS_DIR + "/ui/host_setup/goldens/" + view.name + "_" +
                                                    theme.name + ".png"));
}

// Combine() makes a case of every view with every theme; a new row in kViews therefore needs one
// image for each theme.
INSTANTIATE_TEST_SUITE_P(Views, UpdateViewsGoldensTest,
                         ::testing::Combine(::testing::ValuesIn(kViews), ::testing::ValuesIn(test::kGoldenThemes)),
                         test::goldenCaseName<GoldenView>);

}  // namespace
}  // namespace vessa
