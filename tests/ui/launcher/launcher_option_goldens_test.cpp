/*
 * Compares four launcher views, two rows of chips and two sheets, with stored pictures in each
 * golden theme. A case pairs a GoldenView with a theme, and the view's member pointer selects the
 * fixture method that builds the widget and hands it back for painting. Chip views go through
 * onSurface into a plain window, sheets through openSheet into a window that hosts sheets. The
 * test then lets time pass and frames paint in settle before it compares pixels. SetUp has to run
 * first, because both paths call or pass on theme_.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>

#include "l10n/gen/app_localizations.h"
#include "support/pinned_fonts.h"
#include "support/private_keyring.h"
#include "test_paths.h"
#include "ui/agent_cli/agent_profile_sheet.h"
#include "ui/golden_cases.h"
#include "ui/gtk_test.h"
#include "ui/launcher/launch_option_controls.h"
#include "ui/launcher/launch_option_sheets.h"
#include "ui/launcher/session_kind_chips.h"
#include "ui/sheet_window.h"
#include "../terminal_attach/attach_views.h"

namespace vessa {
namespace {

// Declared ahead because GoldenView needs the name for its member pointer, while the fixture needs
// the complete GoldenView for its parameter type.
class LauncherOptionGoldensTest;

struct GoldenView {
  const char* name;
  Gtk::Widget* (LauncherOptionGoldensTest::*show)();
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of GoldenView.
// Without it a failing case would print the struct's raw bytes.
void PrintTo(const GoldenView& view, std::ostream* out) { *out << view.name; }

const AppLocalizations& english() {
  // Looked up once and kept for the whole run, so the returned reference stays valid in every
  // caller.
  static const auto texts = lookupAppLocalizations(AppLocale{"en"});
  return *texts;
}

// The launcher's chips and sheets painted with pinned fonts on the theme's
// surface, each on a display of its own.
class LauncherOptionGoldensTest : public test::GtkTest,
                                  public ::testing::WithParamInterface<std::tuple<GoldenView, test::GoldenTheme>> {
 public:
  void SetUp() override {
    GtkTest::SetUp();
    if (IsSkipped()) return;
    // The brand pictures are read once, on first use.
    environment_.set("VESSA_ASSETS_DIR", std::string(VESSA_TESTS_DIR + "/../assets"));
    ASSERT_TRUE(test::pinTestFonts());
    const auto theme = test::goldenAppTheme(std::get<test::GoldenTheme>(GetParam()).dark);
    // The lambda holds its own copy of the theme, so views may call it long after SetUp has
    // returned.
    theme_ = [theme] { return theme; };
  }
  void TearDown() override {
    // Sheets are closed and the loop drained while their window still exists, so that work started
    // by closing has something to run on. The surface then goes before the row it displays, and
    // the container goes last because sheets_ was built from it. The check on sheets_ covers the
    // chip views, which open none.
    if (sheets_) sheets_->overlay().closeAll();
    runUntilIdle();
    sheets_.reset();
    surface_.reset();
    row_.reset();
    container_.reset();
  }

  // Codex chosen with its "Team" profile and the caret, Pi on OMP.
  Gtk::Widget* chipsRow() {
    ui::SessionKindChipsTrailing trailing;
    trailing.codex = [](Argb color) { return Gtk::make_managed<ui::AgentProfileCaret>(color, [] {}); };
    row_ = std::make_unique<ui::SessionKindChips>(
        lookupAppLocalizations(AppLocale{"en"}),
        SessionKindChipsInputs{.selected = NewSessionKind::codex, .codexProfileLabel = "Team", .piFlavor = PiFlavor::omp},
        [](NewSessionKind) {}, std::move(trailing), theme_);
    return onSurface(*row_, 900);
  }
  // The Codex sandbox options with Workspace selected.
  Gtk::Widget* optionChips() {
    auto* flow = Gtk::make_managed<ui::LaunchChipFlow>(codexSandboxOptions(english()), "workspace-write",
                                                        [](const std::string&) {}, theme_);
    return onSurface(*flow, 360);
  }
  Gtk::Widget* codexSheet() {
    CodexSheetOpening opening;
    opening.title = "Advanced";
    opening.description = std::string(english().sessionSandboxApprovalsSearchRun());
    opening.sandbox = "read-only";
    opening.sandboxOptions = codexSandboxOptions(english());
    opening.approval = "on-request";
    opening.approvalOptions = codexApprovalOptions(english());
    opening.search = true;
    return openSheet([opening](ui::FrameContext& context) {
      return ui::showCodexAdvancedSheet(context, opening, {});
    });
  }
  Gtk::Widget* piSheet() {
    return openSheet([](ui::FrameContext& context) {
      return ui::showPiFlavorSheet(context, [](PiFlavor) {}, PiFlavor::omp);
    });
  }

 protected:
  // Shows the view in a window of the given width and waits until it is mapped and wider than 40
  // px. Both are checked because a mapped GTK widget can still have the 1 px size it holds before
  // its first allocation. A timeout gives null, which the test reports under the view's name.
  Gtk::Widget* onSurface(Gtk::Widget& view, int width) {
    surface_ = std::make_unique<test::AttachViewWindow>(theme_(), &display_, 120);
    surface_->window().set_default_size(width, 120);
    view.set_margin_top(8);
    view.set_margin_bottom(8);
    surface_->show(view);
    const bool shown = pumpUntil([&] { return view.get_mapped() && view.get_allocated_width() > 40; });
    return shown ? &view : nullptr;
  }
  Gtk::Widget* openSheet(std::function<Task<void>(ui::FrameContext&)> open) {
    container_.emplace();
    sheets_.emplace(*container_, theme_, 560, 520);
    if (!pumpUntil([&] { return sheets_->window().get_mapped(); })) return nullptr;
    // Spawned and not awaited, so that control comes back here and the loop can be pumped until
    // the panel is on screen.
    spawn(open(sheets_->context()), "sheet under test");
    return sheets_->shownPanel([&](auto done) { return pumpUntil(done); });
  }
  void settle(Gtk::Widget& shown) {
    // Two seconds pass before painting, so that a transition shorter than that is not pictured
    // halfway.
    advance(std::chrono::seconds(2));
    ASSERT_TRUE(test::paintFrames(*static_cast<Gtk::Window*>(shown.get_toplevel()),
                                  [&](auto done) { return pumpUntil(done); }));
  }

  test::ScopedEnvironment environment_;
  std::function<AppTheme()> theme_;
  test::PrivateGdkDisplay display_;
  std::optional<ProviderContainer> container_;
  std::optional<test::SheetWindow> sheets_;
  std::unique_ptr<test::AttachViewWindow> surface_;
  std::unique_ptr<ui::SessionKindChips> row_;
};

const GoldenView kViews[] = {
    {"chips_row", &LauncherOptionGoldensTest::chipsRow},
    {"option_chips", &LauncherOptionGoldensTest::optionChips},
    {"codex_sheet", &LauncherOptionGoldensTest::codexSheet},
    {"pi_sheet", &LauncherOptionGoldensTest::piSheet},
};

TEST_P(LauncherOptionGoldensTest, the_view_paints_as_its_golden) {
  const auto& [view, theme] = GetParam();
  auto* shown = (this->*view.show)();
  ASSERT_NE(shown, nullptr) << view.name << " never showed";
  settle(*shown);
  // The pi_sheet case, for example, reads goldens/pi_sheet_ followed by the theme's name and .png,
  // so renaming a view means renaming its pictures.
  EXPECT_TRUE(test::widgetMatchesGolden(*shown, VESSA_TESTS_DIR + "/ui/launcher/goldens/" + view.name + "_" +
                                                    theme.name + ".png"));
}

// Combine crosses the views with the themes, so a new entry in kViews needs one picture for each
// theme.
INSTANTIATE_TEST_SUITE_P(Views, LauncherOptionGoldensTest,
                         ::testing::Combine(::testing::ValuesIn(kViews), ::testing::ValuesIn(test::kGoldenThemes)),
                         test::goldenCaseName<GoldenView>);

}  // namespace
}  // namespace vessa
