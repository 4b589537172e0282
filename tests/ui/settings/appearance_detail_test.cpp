/*
 * Checks the appearance section against a real provider container and a database of the test's
 * own, by behaviour and by picture. A tap goes out through a row button, the choice is stored as a
 * device preference, and the row is marked from the stored value, so the tests wait first for the
 * preference and then for the row. A second fixture sets fixed preferences and compares single
 * groups with golden images in each theme. Both share a window class that builds the container,
 * the style sheet and the section in that order and takes them down in reverse.
 */
#include "ui/settings/appearance_detail.h"

#include <atk/atk.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/window.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "core/async/stream.h"
#include "database/app_database.h"
#include "state/app_core/core_providers.h"
#include "state/settings/device_preferences.h"
#include "state/terminal_fonts/terminal_font_providers.h"
#include "support/pinned_fonts.h"
#include "support/temp_paths.h"
#include "test_paths.h"
#include "theme/theme_style_sheet.h"
#include "ui/golden_cases.h"
#include "ui/gtk_test.h"
#include "ui/sheet_window.h"

namespace vessa {
namespace {

// The section in a window over the real providers and a database file of
// the test's own; `families` stands in for the stored font list when given.
class AppearanceDetailWindow {
 public:
  // The container has to exist before the window that reads from it, and the window before the
  // section that uses its context. Without a value in families the provider keeps its real source,
  // the database.
  AppearanceDetailWindow(const test::TempDir& directory, AppTheme theme,
                         std::optional<std::vector<TerminalFontFamilySummary>> families) {
    std::vector<ProviderOverride> overrides{test::pathsInsideOverride(directory),
                                            test::databaseInsideOverride(directory)};
    if (families) {
      // The list is copied into the closure, since the provider may run it after the constructor's
      // argument is gone.
      overrides.push_back(terminalFontFamiliesProvider.overrideWith(
          [families = *families](Ref) { return Stream<std::vector<TerminalFontFamilySummary>>::fromValues({families}); }));
    }
    container_.emplace(std::move(overrides));
    sheets_.emplace(*container_, [theme] { return theme; }, 560, 1000);
    css_ = Gtk::CssProvider::create();
    css_->load_from_data(themeStyleSheet(theme));
    // The style sheet is added to the whole screen, not to this window, so it would outlast the
    // window and colour later tests if the destructor did not remove it.
    Gtk::StyleContext::add_provider_for_screen(sheets_->window().get_screen(), css_,
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    sheets_->window().get_style_context()->add_class("vessa-root");
    detail_ = std::make_unique<ui::AppearanceDetail>(sheets_->context());
    auto* holder = dynamic_cast<Gtk::Box*>(sheets_->overlay().get_child());
    holder->pack_start(*detail_, Gtk::PACK_EXPAND_WIDGET);
    holder->show_all();
  }
  // Undoes the constructor from the inside out: dialogs first, then the section, which detail_
  // owns and the box merely holds, then the style sheet while the window can still name its
  // screen, and the container last.
  ~AppearanceDetailWindow() {
    sheets_->overlay().closeAll();
    if (auto* holder = dynamic_cast<Gtk::Box*>(sheets_->overlay().get_child())) holder->remove(*detail_);
    detail_.reset();
    Gtk::StyleContext::remove_provider_for_screen(sheets_->window().get_screen(), css_);
    sheets_.reset();
    container_.reset();
  }

  ProviderContainer& container() { return *container_; }
  ui::AppearanceDetail& detail() { return *detail_; }
  Gtk::Window& window() { return sheets_->window(); }
  // Returns a copy of the preferences as they stand now, so a wait has to call it again on each
  // round.
  DevicePrefs prefs() { return *container_->read(devicePreferencesProvider); }
  ui::UnifiedOverlay& overlay() { return sheets_->overlay(); }

 private:
  std::optional<ProviderContainer> container_;
  std::optional<test::SheetWindow> sheets_;
  Glib::RefPtr<Gtk::CssProvider> css_;
  std::unique_ptr<ui::AppearanceDetail> detail_;
};

// What a screen reader reads of a row.
struct Spoken {
  std::string name;
  AtkRole role;
  bool checked;
  bool operator==(const Spoken&) const = default;
};
// Found by GoogleTest through the argument's namespace, so a failed comparison prints for example
// "Dark (radio button, checked)" instead of raw bytes.
void PrintTo(const Spoken& spoken, std::ostream* out) {
  *out << spoken.name << " (" << atk_role_get_name(spoken.role) << (spoken.checked ? ", checked)" : ")");
}

// Goes through ATK and not the widget's own state, so it sees what assistive technology is given.
Spoken spoken(Gtk::Widget& widget) {
  auto* accessible = gtk_widget_get_accessible(widget.gobj());
  // This call hands over a reference that must be released below; the accessible object itself is
  // borrowed from the widget and must not be.
  AtkStateSet* states = atk_object_ref_state_set(accessible);
  Spoken read{atk_object_get_name(accessible), atk_object_get_role(accessible),
              atk_state_set_contains_state(states, ATK_STATE_CHECKED) != 0};
  g_object_unref(states);
  return read;
}

class AppearanceDetailTest : public test::GtkTest {
 protected:
  void SetUp() override {
    GtkTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(test::pinTestFonts());
    view_.emplace(directory_, test::goldenAppTheme(false), std::nullopt);
    ASSERT_TRUE(pumpUntil([&] { return view_->window().get_mapped(); }));
    // The stored row is there before the first tap, as it is in the app.
    await(view_->container().read(devicePreferencesProvider.notifier())->setThemeMode(ThemeMode::system));
    // The rows come from the preferences asynchronously, so the window being mapped does not yet
    // mean that a row can be found.
    ASSERT_TRUE(pumpUntil([&] { return view_->detail().rowButton("theme:system") != nullptr; }));
  }
  void TearDown() override {
    view_.reset();
    // Runs the work still queued when the view went away, before the base fixture is taken down.
    runUntilIdle();
    GtkTest::TearDown();
  }

  // Throws where the row is missing, so that the test fails with the key in its message instead of
  // following a null pointer. Tests ask for the row again after a change and do not keep the
  // reference.
  ui::AppearanceRowButton& row(const std::string& key) {
    auto* button = view_->detail().rowButton(key);
    if (button == nullptr) throw std::runtime_error("no row " + key);
    return *button;
  }

  test::TempDir directory_;
  std::optional<AppearanceDetailWindow> view_;
};

TEST_F(AppearanceDetailTest, tapping_dark_stores_it_and_the_rows_read_out_the_new_choice) {
  EXPECT_EQ(spoken(row("theme:system")), (Spoken{"System", ATK_ROLE_RADIO_BUTTON, true}));
  EXPECT_EQ(spoken(row("theme:dark")), (Spoken{"Dark", ATK_ROLE_RADIO_BUTTON, false}));

  row("theme:dark").clicked();

  ASSERT_TRUE(pumpUntil([&] { return view_->prefs().themeMode == ThemeMode::dark; }));
  // The stored value and the row change at different moments, so the row needs a wait of its own
  // before it is read out.
  ASSERT_TRUE(pumpUntil([&] { return row("theme:dark").row().selected; }));
  EXPECT_EQ(spoken(row("theme:dark")), (Spoken{"Dark", ATK_ROLE_RADIO_BUTTON, true}));
  EXPECT_EQ(spoken(row("theme:system")), (Spoken{"System", ATK_ROLE_RADIO_BUTTON, false}));
  EXPECT_EQ(spoken(row("color:#2E7D32")), (Spoken{"Green", ATK_ROLE_RADIO_BUTTON, false}));

  row("color:#2E7D32").clicked();

  ASSERT_TRUE(pumpUntil([&] { return view_->prefs().themeSeed == "#2E7D32"; }));
  ASSERT_TRUE(pumpUntil([&] { return row("color:#2E7D32").row().selected; }));
  EXPECT_EQ(spoken(row("color:#2E7D32")), (Spoken{"Green", ATK_ROLE_RADIO_BUTTON, true}));
  // Choosing green has to clear the mark on the colour that was chosen before.
  EXPECT_FALSE(spoken(row("color:#4682B4")).checked);
}

TEST_F(AppearanceDetailTest, the_selected_row_ignores_its_tap_and_stays_checked) {
  int taps = 0;
  AppearanceRow selected;
  selected.key = "theme:dark";
  selected.label = "Dark";
  selected.selected = true;
  // Two buttons built without a section around them share one counter, which shows whose tap got
  // through. The callback stores nothing, so whatever mark a button has after a tap is its own
  // doing.
  ui::AppearanceOption chosen(selected, [] { return test::goldenAppTheme(false); }, [&] { ++taps; });
  auto other = selected;
  other.selected = false;
  ui::AppearanceOption offered(other, [] { return test::goldenAppTheme(false); }, [&] { ++taps; });

  chosen.clicked();
  EXPECT_EQ(taps, 0);
  EXPECT_TRUE(chosen.get_active()) << "a toggle would have unchecked it";
  // The counter goes from 0 to 1, yet the button stays unchecked, because its row still says it is
  // not selected.
  offered.clicked();
  EXPECT_EQ(taps, 1);
  EXPECT_FALSE(offered.get_active()) << "checked only when the stored choice says so";
}

TEST_F(AppearanceDetailTest, more_languages_lists_every_language_and_fewer_folds_them_again) {
  // Counts rows in the model, so the figure does not depend on which of them are laid out or
  // scrolled into view.
  auto languageRows = [&] {
    return view_->detail().model().section(AppearanceGroup::language)->rows.size();
  };
  EXPECT_EQ(languageRows(), 2u);
  EXPECT_EQ(spoken(row("language:expand")).name, "More languages");

  row("language:expand").clicked();
  // A lower bound, not the exact number, so that adding a language does not break the test. The
  // way back is exact: folding must return to the 2 rows of the start.
  ASSERT_TRUE(pumpUntil([&] { return languageRows() > 10; }));
  EXPECT_EQ(spoken(row("language:expand")).name, "Fewer languages");
  EXPECT_NE(view_->detail().rowButton("language:de"), nullptr);

  row("language:expand").clicked();
  ASSERT_TRUE(pumpUntil([&] { return languageRows() == 2; }));
  EXPECT_EQ(view_->prefs().appLanguage, std::nullopt) << "expanding chooses nothing";
}

// The shown button that reads out as `name` under `root`, if any.
Gtk::Button* buttonNamed(Gtk::Widget* root, const std::string& name) {
  // Buttons that are not mapped are passed over, so a hidden one of the same name is never
  // clicked. The first match wins, and null means that there is none yet.
  for (auto* button : test::descendants<Gtk::Button>(root)) {
    if (button->get_mapped() && spoken(*button).name == name) return button;
  }
  return nullptr;
}

TEST_F(AppearanceDetailTest, a_family_is_removed_only_once_confirmed_and_the_terminal_returns_to_the_built_in_font) {
  auto& container = view_->container();
  // Not a font: the family is listed from the database, never registered.
  const std::vector<std::uint8_t> bytes{'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't'};
  // The face is written straight to the database, so the row has to appear through the same stream
  // that feeds the section in use.
  run(container.read(databaseProvider)
          ->upsertTerminalFontFaces(
              {TerminalFontFacesCompanion::insert("Removal Mono", 400, "removal.ttf", bytes, clock().now())}));
  await(container.read(devicePreferencesProvider.notifier())->setTerminalFontFamily(std::string("Removal Mono")));
  const std::string key = "font:family:Removal Mono";
  // The row appears, is marked and is mapped at separate moments; its remove button is pressed
  // once all three hold.
  ASSERT_TRUE(pumpUntil([&] {
    auto* shown = view_->detail().rowButton(key);
    return shown != nullptr && shown->row().selected && shown->get_mapped();
  }));
  auto pressRemove = [&] {
    // Looked up inside the row at each press, so a pointer from before the first dialog is not
    // used for the second.
    auto* remove = dynamic_cast<Gtk::Button*>(test::namedWidget(view_->detail().rowButton(key), "appearance-remove-font"));
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->get_tooltip_text(), "Remove");
    remove->clicked();
  };
  auto answer = [&](const std::string& name) {
    Gtk::Button* button = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
      // There is no top panel until the dialog has opened, so both the panel and its button are
      // looked up again on each round.
      button = view_->overlay().topPanel() ? buttonNamed(view_->overlay().topPanel(), name) : nullptr;
      return button != nullptr;
    })) << "no " << name << " in the dialog";
    button->clicked();
    // Waits for the dialog to close, so that the next press does not meet a dialog still on its
    // way out.
    ASSERT_TRUE(pumpUntil([&] { return view_->overlay().routeCount() == 0; }));
  };

  pressRemove();
  answer("Cancel");
  // Gives a removal wrongly started by Cancel the chance to run, as the count below would
  // otherwise pass too early.
  runUntilIdle();
  EXPECT_EQ(run(container.read(databaseProvider)->loadTerminalFontFaces()).size(), 1u);
  EXPECT_NE(view_->detail().rowButton(key), nullptr);

  pressRemove();
  answer("Remove");
  ASSERT_TRUE(pumpUntil([&] { return view_->detail().rowButton(key) == nullptr; }));
  EXPECT_TRUE(run(container.read(databaseProvider)->loadTerminalFontFaces()).empty());
  // The row, the stored face, the preference and the fallback mark are checked apart: removing the
  // faces alone would leave the preference naming a family that no longer exists.
  ASSERT_TRUE(pumpUntil([&] { return !view_->prefs().terminalFontFamily.has_value(); }));
  ASSERT_TRUE(pumpUntil([&] { return view_->detail().rowButton("font:builtin")->row().selected; }));
  EXPECT_EQ(view_->detail().model().row("preview")->labelFamily, "JetBrains Mono");
}

// The section's groups as they paint, light and dark, with two imported
// families listed, none of them registered (labels in the interface font).
struct GoldenSection {
  // Serves as the start of the picture's file name, so renaming an entry means renaming its
  // pictures too.
  const char* name;
  AppearanceGroup group;
};
// Without this GoogleTest would print the struct as bytes, pointer included, which differ from run
// to run.
void PrintTo(const GoldenSection& section, std::ostream* out) { *out << section.name; }

class AppearanceDetailGoldensTest : public test::GtkTest,
                                    public ::testing::WithParamInterface<std::tuple<GoldenSection, test::GoldenTheme>> {
 protected:
  void SetUp() override {
    GtkTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(test::pinTestFonts());
    // The given list replaces the one from the database, so the two families show without a font
    // file being stored.
    view_.emplace(directory_, test::goldenAppTheme(std::get<test::GoldenTheme>(GetParam()).dark),
                  std::vector<TerminalFontFamilySummary>{{"Fira Code", 4, 1572864}, {"Iosevka Term", 1, 9 * 1024 * 1024}});
    ASSERT_TRUE(pumpUntil([&] { return view_->window().get_mapped(); }));
    // The stock widgets' transitions run on real time: off, a picture does
    // not depend on when it was taken.
    g_object_set(gtk_settings_get_for_screen(view_->window().get_screen()->gobj()), "gtk-cursor-blink", FALSE,
                 "gtk-enable-animations", FALSE, nullptr);
    const auto prefs = view_->container().read(devicePreferencesProvider.notifier());
    // Written in small letters, while the test waits for the row "color:#C2185B": the match
    // between stored colour and row must not depend on case.
    await(prefs->setThemeSeed("#c2185b"));
    await(prefs->setTerminalFontFamily(std::string("Fira Code")));
    await(prefs->setTerminalFontSize(15));
    // Away from the window, so that no row paints as hovered.
    auto* display = view_->window().get_display()->gobj();
    // This moves the real pointer of the display, as hovering follows the pointer and not the
    // test's events.
    gdk_device_warp(gdk_seat_get_pointer(gdk_display_get_default_seat(display)), gdk_display_get_default_screen(display),
                    1900, 1060);
  }
  void TearDown() override {
    view_.reset();
    runUntilIdle();
    GtkTest::TearDown();
  }

  test::TempDir directory_;
  std::optional<AppearanceDetailWindow> view_;
};

// One picture per entry and theme. The language group is not among them.
const GoldenSection kSections[] = {
    {"appearance_theme", AppearanceGroup::theme},
    {"appearance_colors", AppearanceGroup::color},
    {"appearance_terminal_fonts", AppearanceGroup::terminalFont},
    {"appearance_font_size", AppearanceGroup::terminalFontSize},
    {"appearance_preview", AppearanceGroup::preview},
};

// Waits until the stored settings have reached the model, brings the group into view, lets the
// window paint and then compares the group's own widget, not the whole window.
TEST_P(AppearanceDetailGoldensTest, the_section_paints_as_its_golden) {
  const auto& [section, theme] = GetParam();
  // The three settings arrive on their own; a picture taken after the first could still show the
  // old colour or size. A stored size of 15 has arrived once the label reads "15 pt".
  ASSERT_TRUE(pumpUntil([&] {
    const auto* fira = view_->detail().model().row("font:family:Fira Code");
    return fira != nullptr && fira->selected && view_->detail().model().row("color:#C2185B")->selected &&
           view_->detail().model().row("font-size")->label == "15 pt";
  }));
  auto* shown = view_->detail().sectionView(section.group);
  ASSERT_NE(shown, nullptr);
  // Scrolled to the top of the group: the window shows only part of the section.
  auto* scroller = test::descendants<Gtk::ScrolledWindow>(&view_->detail()).at(0);
  // GTK wraps a child that cannot scroll by itself in a viewport, so the content is one level
  // below the scrolled window's child.
  auto* content = dynamic_cast<Gtk::Bin*>(scroller->get_child())->get_child();
  int x = 0, y = 0;
  // An offset above 0 is the sign that layout is done. It also means that a pictured group cannot
  // be the very first thing in the content, or this wait would never end well.
  ASSERT_TRUE(pumpUntil([&] { return shown->translate_coordinates(*content, 0, 0, x, y) && y > 0; }));
  // The adjustment holds the value within its range, so a group near the end may come to rest
  // below the top of the window.
  scroller->get_vadjustment()->set_value(y);
  advance(std::chrono::seconds(2));
  ASSERT_TRUE(test::paintFrames(view_->window(), [&](auto done) { return pumpUntil(done); }));
  EXPECT_TRUE(test::widgetMatchesGolden(*shown, VESSA_TESTS_DIR + "/ui/settings/goldens/" + section.name + "_" +
                                                    theme.name + ".png"));
}

// Combines each section with each theme, so a new entry in kSections needs a picture for every
// theme.
INSTANTIATE_TEST_SUITE_P(Sections, AppearanceDetailGoldensTest,
                         ::testing::Combine(::testing::ValuesIn(kSections), ::testing::ValuesIn(test::kGoldenThemes)),
                         test::goldenCaseName<GoldenSection>);

}  // namespace
}  // namespace vessa
