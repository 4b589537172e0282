/*
 * Drives launch option sheets and a launcher pill by clicking their widgets and checking what
 * comes back. A test spawns a sheet as a coroutine or clicks a pill, fetches the open body with
 * shown<T>(), clicks a chip and pumps the main loop until the answer, callback or closing arrives.
 * The fixture's provider container supplies sign-in state and stored defaults, and the sheet
 * window is built on it, so the container is made first and dropped last.
 */
#include "ui/launcher/launch_option_sheets.h"

#include <gtkmm/label.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/stream.h"
#include "l10n/gen/app_localizations.h"
#include "state/auth/auth_providers.h"
#include "state/launcher/new_session_defaults_store.h"
#include "state/sync/downlink_sync.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"
#include "ui/gtk_test.h"
#include "ui/kit/segmented_control.h"
#include "ui/launcher/launch_option_controls.h"
#include "ui/launcher/launcher_context_pills_row.h"
#include "ui/sheet_window.h"

namespace vessa {
namespace {

using test::descendants;

AppTheme lightTheme() {
  auto theme = AppTheme::light(defaultThemeSeed);
  theme.fontFamily = "DejaVu Sans";
  return theme;
}

// The function-local static owns the texts, so the returned reference stays valid from one test to
// the next.
const AppLocalizations& english() {
  static const auto texts = lookupAppLocalizations(AppLocale{"en"});
  return *texts;
}

// Lists labels in chip order, so a comparison with a one-element list also fails when two chips
// are selected at once.
std::vector<std::string> selectedLabels(ui::LaunchChipFlow& flow) {
  std::vector<std::string> labels;
  for (auto* chip : flow.chips()) {
    if (chip->selected()) labels.push_back(chip->label());
  }
  return labels;
}

// Sheets over a window of their own, on a signed-out computer whose
// remembered launch defaults live in a folder of the test's.
class LaunchOptionSheetsTest : public test::GtkTest {
 protected:
  void SetUp() override {
    GtkTest::SetUp();
    // A skipped test leaves container_ and sheets_ empty, which is why TearDown checks sheets_
    // before using it.
    if (IsSkipped()) return;
    container_.emplace(std::vector<ProviderOverride>{
        test::pathsInsideOverride(dir_), test::databaseInsideOverride(dir_),
        authUserProvider.overrideWith([this](Ref) { return users_.stream(); }),
        downlinkSyncProvider.overrideWith([](Ref ref) { return std::make_shared<DownlinkSync>(ref); })});
    // Reading the notifier here creates it before the signed-out event is sent; awaiting its
    // initial load then lets each test start from loaded defaults.
    notifier();
    users_.add(std::nullopt);
    await(notifier()->initialLoad());
    sheets_.emplace(*container_, lightTheme, 560, 600);
    ASSERT_TRUE(pumpUntil([&] { return sheets_->window().get_mapped(); }));
  }
  // Order matters: the sheets close and idle work runs while the window still exists, the window
  // goes before the container it was built on, and outside work is drained before the base class
  // tears down.
  void TearDown() override {
    if (sheets_) sheets_->overlay().closeAll();
    runUntilIdle();
    sheets_.reset();
    container_.reset();
    runUntil([&] { return loop().externalWork() == 0; });
    GtkTest::TearDown();
  }
  std::shared_ptr<NewSessionDefaultsNotifier> notifier() {
    return container_->read(newSessionDefaultsProvider.notifier());
  }
  // Returns the first T inside the open panel, or null when no panel appears or it holds no T, so
  // callers assert before use. The widget tree keeps ownership.
  template <class T>
  T* shown() {
    auto* panel = sheets_->shownPanel([&](auto done) { return pumpUntil(done); });
    if (panel == nullptr) return nullptr;
    const auto found = descendants<T>(panel);
    return found.empty() ? nullptr : found.front();
  }
  bool closed() {
    return pumpUntil([&] { return sheets_->overlay().routeCount() == 0; });
  }

  test::LogCapture log_;
  test::TempDir dir_;
  StreamController<std::optional<AuthUser>> users_;
  std::optional<ProviderContainer> container_;
  std::optional<test::SheetWindow> sheets_;
};

TEST_F(LaunchOptionSheetsTest, a_picker_without_the_current_value_selects_nothing_and_answers_the_tapped_chip) {
  // The outer optional tells whether the coroutine has finished, the inner one what it answered. A
  // dismissed picker therefore ends as a set outer value holding nullopt.
  std::optional<std::optional<std::string>> picked;
  // The context and result pointer are passed as parameters because a coroutine keeps its
  // parameters in its frame, while captures would die with this temporary lambda.
  spawn(
      [](ui::FrameContext& context, std::optional<std::optional<std::string>>* out) -> Task<void> {
        *out = co_await ui::pickLaunchOption(context, "Controls when Grok asks before running tools.",
                                             grokPermissionOptions(english()), "yolo", "Permissions");
      }(sheets_->context(), &picked),
      "picker under test");
  auto* picker = shown<ui::LaunchOptionPicker>();
  ASSERT_NE(picker, nullptr);
  // "yolo" is not among the offered options, and the picker adds no chip for it: six chips, none
  // selected.
  EXPECT_TRUE(selectedLabels(picker->flow()).empty());
  EXPECT_EQ(picker->flow().chips().size(), 6u);
  picker->flow().chips().at(2)->clicked();
  ASSERT_TRUE(pumpUntil([&] { return picked.has_value(); }));
  EXPECT_EQ(*picked, "auto");
  EXPECT_EQ(sheets_->overlay().routeCount(), 0);

  // Without this reset the wait below would be satisfied at once by the first picker's "auto".
  picked.reset();
  spawn(
      [](ui::FrameContext& context, std::optional<std::optional<std::string>>* out) -> Task<void> {
        *out = co_await ui::pickLaunchOption(context, "", searchOptions(english()), "on", "Search");
      }(sheets_->context(), &picked),
      "dismissed picker");
  picker = shown<ui::LaunchOptionPicker>();
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(selectedLabels(picker->flow()), std::vector<std::string>{"On"});
  sheets_->overlay().tapBarrier();
  ASSERT_TRUE(pumpUntil([&] { return picked.has_value(); }));
  EXPECT_EQ(*picked, std::nullopt) << "a dismissed picker answers nothing";
}

TEST_F(LaunchOptionSheetsTest, the_codex_sheet_reports_each_pick_at_once_and_stays_open) {
  CodexSheetOpening opening;
  opening.title = "Advanced";
  // Not one of the offered sandbox options, so the sheet appends a fifth chip for it, which
  // disappears after another value is picked.
  opening.sandbox = "seatbelt-next";
  opening.sandboxOptions = codexSandboxOptions(english());
  opening.approvalOptions = codexApprovalOptions(english());
  std::vector<std::string> sandboxes;
  std::vector<bool> searches;
  ui::CodexSheetCallbacks callbacks;
  callbacks.sandbox = [&](const std::string& value) { sandboxes.push_back(value); };
  callbacks.search = [&](bool on) { searches.push_back(on); };
  spawn(ui::showCodexAdvancedSheet(sheets_->context(), opening, callbacks), "codex sheet");
  auto* sheet = shown<ui::CodexAdvancedSheet>();
  ASSERT_NE(sheet, nullptr);
  auto sandboxChips = sheet->sandboxSection().flow().chips();
  ASSERT_EQ(sandboxChips.size(), 5u);
  EXPECT_EQ(sandboxChips.back()->label(), "seatbelt-next") << "an unknown value is a chip of its own";
  EXPECT_EQ(selectedLabels(sheet->sandboxSection().flow()), std::vector<std::string>{"seatbelt-next"});

  const struct {
    const char* value;
    bool on;
  } picks[] = {{"on", true}, {"off", false}};
  for (const auto& pick : picks) {
    auto* chip = dynamic_cast<ui::LaunchChip*>(
        test::namedWidget(&sheet->searchSection(), std::string("launch-option-") + pick.value));
    ASSERT_NE(chip, nullptr) << pick.value;
    chip->clicked();
    ASSERT_TRUE(pumpUntil([&] { return !searches.empty() && searches.back() == pick.on; })) << pick.value;
  }
  // Comparing the whole list also catches a click reported twice, which the wait on the last
  // element would let through.
  EXPECT_EQ(searches, (std::vector<bool>{true, false}));
  // The chip named launch-option-off is labelled "Default", so picking on and then off ends here.
  EXPECT_EQ(selectedLabels(sheet->searchSection().flow()), std::vector<std::string>{"Default"});

  // The chips are fetched again instead of reusing sandboxChips, because a pick changes the set:
  // five chips become four.
  sheet->sandboxSection().flow().chips().at(1)->clicked();
  ASSERT_TRUE(pumpUntil([&] { return sandboxes == std::vector<std::string>{"read-only"}; }));
  ASSERT_TRUE(pumpUntil([&] { return sheet->sandboxSection().flow().chips().size() == 4; }))
      << "the unknown value leaves once another is current";
  EXPECT_EQ(selectedLabels(sheet->sandboxSection().flow()), std::vector<std::string>{"Read only"});

  auto& info = sheet->approvalsSection().infoLabel().infoButton();
  EXPECT_EQ(info.get_tooltip_text(), "Choose when Codex asks before running commands.");
  // The explanation arrives as a message in the slot, not as another route, so the count stays at
  // one.
  info.clicked();
  ASSERT_TRUE(sheets_->slot().current());
  EXPECT_EQ(sheets_->slot().current()->message, "Choose when Codex asks before running commands.");
  EXPECT_EQ(sheets_->overlay().routeCount(), 1) << "the information does not close the sheet";
}

TEST_F(LaunchOptionSheetsTest, the_pi_sheet_ignores_the_selected_flavour_and_closes_on_the_other) {
  std::vector<PiFlavor> picked;
  spawn(ui::showPiFlavorSheet(sheets_->context(), [&](PiFlavor flavor) { picked.push_back(flavor); }, PiFlavor::pi),
        "pi sheet");
  auto* body = shown<ui::PiFlavorSheetBody>();
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->get_name(), "pi-flavor-sheet");
  auto* pi = dynamic_cast<Gtk::Button*>(test::namedWidget(body, "pi-flavor-pi"));
  auto* omp = dynamic_cast<Gtk::Button*>(test::namedWidget(body, "pi-flavor-omp"));
  ASSERT_NE(pi, nullptr);
  ASSERT_NE(omp, nullptr);
  EXPECT_EQ(omp->get_accessible()->get_name(), "OMP");
  pi->clicked();
  // Gives a mistaken callback or close the chance to happen before the checks that nothing did.
  runUntilIdle();
  EXPECT_TRUE(picked.empty());
  EXPECT_EQ(sheets_->overlay().routeCount(), 1) << "the sheet stays";
  omp->clicked();
  // Checked without pumping, so the callback has to run within the click itself; the closing may
  // take further turns of the loop.
  EXPECT_EQ(picked, std::vector<PiFlavor>{PiFlavor::omp});
  EXPECT_TRUE(closed());
}

TEST_F(LaunchOptionSheetsTest, a_permission_pill_opens_its_picker_and_writes_the_pick_while_the_pane_is_shown) {
  bool paneShown = true;
  NewSessionDefaults defaults;
  // This mode feeds the pills alone and is not written to the store. The pills are not rebuilt, so
  // both passes below open with "Auto mode" selected, even after the first has stored "plan".
  defaults.zaiPermissionMode = "auto";
  LauncherPillInputs inputs;
  inputs.kind = NewSessionKind::zai;
  inputs.defaults = defaults;
  const auto pills = launcherContextPills(english(), inputs);
  const auto views = ui::buildLauncherContextPills(sheets_->context(), "box", pills,
                                                   LauncherPillWrites::through(notifier()), [&] { return paneShown; });
  ASSERT_EQ(views.size(), 2u);
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  for (auto* view : views) row->pack_start(*view, Gtk::PACK_SHRINK);
  sheets_->overlay().add_overlay(*row);
  row->show_all();
  auto* permission = dynamic_cast<ui::ContextControl*>(views[1]);
  ASSERT_NE(permission, nullptr);
  EXPECT_EQ(permission->get_name(), "new-session-permission-pill");
  EXPECT_EQ(permission->get_accessible()->get_name(), "Auto mode");
  EXPECT_EQ(views[0]->get_name(), "new-session-model-pill");

  // The first pass picks chip 2 with the pane shown, which stores "plan". The second opens the
  // picker with the pane shown, then hides it before picking chip 1, so the predicate has to be
  // asked at pick time, not at opening.
  for (const bool stillShown : {true, false}) {
    paneShown = true;
    permission->clicked();
    auto* picker = shown<ui::LaunchOptionPicker>();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(selectedLabels(picker->flow()), std::vector<std::string>{"Auto mode"});
    paneShown = stillShown;
    picker->flow().chips().at(stillShown ? 2 : 1)->clicked();
    ASSERT_TRUE(closed());
    // The closed route does not prove the write has run, so remaining work is finished before the
    // next pass or the final checks.
    runUntilIdle();
  }
  EXPECT_EQ(notifier()->state().zaiPermissionMode, "plan") << "the pick after the pane went is dropped";
  // A pick on this pill must land in the zai field and leave Claude's mode alone.
  EXPECT_EQ(notifier()->state().claudePermissionMode, "auto");
  // Takes the row out while paneShown, which the pills' predicate refers to, is still in scope.
  static_cast<Gtk::Container&>(sheets_->overlay()).remove(*row);
}

}  // namespace
}  // namespace vessa
