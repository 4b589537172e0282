/*
 * Runs the model sheet, the permission sheet and the usage footer against a provider container
 * whose profiles, session cards, options and models are fixed. The fixture builds the container
 * first and a mapped sheet window on top of it. A sheet test spawns the overlay's coroutine, waits
 * for its panel and clicks chips found by widget name; where the answer matters, the coroutine
 * leaves it in a shared optional that the test polls. The footer tests feed inputs to a footer in
 * a window of their own and poll its entry texts.
 */
#include "ui/model_switch/model_switch_sheets.h"

#include <gtkmm/label.h>
#include <gtkmm/togglebutton.h>
#include <gtkmm/window.h>

#include "core/async/future.h"
#include "domain/agent_control/model_catalog_baseline.h"
#include "state/agent_cli/agent_cli_profiles.h"
#include "state/agent_control/model_catalog.h"
#include "state/agent_control/pending_model_overrides.h"
#include "state/session_cards/catalog_session_card_data.h"
#include "ui/chat_screen/usage_footer.h"
#include "support/pinned_fonts.h"
#include "test_paths.h"
#include "ui/gtk_test.h"
#include "ui/kit/action_button.h"
#include "ui/sheet_window.h"

namespace vessa {
namespace {

using test::descendants;

AppTheme lightTheme() {
  auto theme = AppTheme::light(0xFF4682B4);
  theme.fontFamily = "DejaVu Sans";
  return theme;
}

// Matches the whole text of a label, not a part of it. A label counts once it is in the tree,
// whether or not it is visible.
bool labelShown(Gtk::Widget* root, const std::string& text) {
  for (auto* label : descendants<Gtk::Label>(root)) {
    if (label->get_text() == text) return true;
  }
  return false;
}

// An empty value is looked up as "switch-chip-default", any other as itself: "max" becomes
// "switch-chip-max". The result is null when the widget found is not a toggle button, so callers
// that poll must check it.
Gtk::ToggleButton* chip(Gtk::Widget* root, const std::string& value) {
  return dynamic_cast<Gtk::ToggleButton*>(test::namedWidget(root, "switch-chip-" + (value.empty() ? "default" : value)));
}

// A Claude session of the project "/w", working in /w/app on main.
ui::UsageFooterInputs claudeFooter(const std::string& sessionId, std::int64_t tokens,
                                   std::function<void(ChatSessionData&)> more = {}) {
  auto data = std::make_shared<ChatSessionData>();
  data->agent = AgentKind::claude;
  data->sessionId = sessionId;
  data->model = "claude-sonnet-4-6";
  data->usage = ChatUsage{tokens};
  data->cwd = "/w/app";
  data->gitBranch = "main";
  // Runs after the defaults are set, so a caller can replace any of them as well as add fields.
  if (more) more(*data);
  ui::UsageFooterInputs inputs;
  inputs.data = data;
  inputs.hostId = "box";
  inputs.projectPath = "/w";
  inputs.onModel = [] {};
  return inputs;
}

class SessionControlSheets : public test::GtkTest {
 protected:
  void SetUp() override {
    GtkTest::SetUp();
    // A skip in the base SetUp only returns from that call. Without this check the window would
    // still be built; with it both optionals stay empty, which TearDown allows for.
    if (IsSkipped()) return;
    // The host's CLIs list nothing and its catalogue is the built-in one.
    // Its Claude has a default and a "Work" profile; session "w1" lives in
    // Work, "d1" in the default home, "s1" has no catalog row.
    container_.emplace(std::vector<ProviderOverride>{
        agentCliProfilesProvider.overrideWith([](Ref, const std::string&) -> Task<std::vector<AgentCliProfile>> {
          co_return std::vector<AgentCliProfile>{
              {"p0", AgentCliKind::claude, "Personal", "/home/me/.claude", true},
              {"p1", AgentCliKind::claude, "Work", "/home/me/.vessalink/profiles/claude-work", false}};
        }),
        catalogSessionCardDataProvider.overrideWith([](Ref, const AgentSessionKey& key) {
          // The optional stays empty for a session such as "s1", and the provider still hands out
          // a pointer to it: "no row" is an empty optional, not a null pointer.
          std::optional<CatalogSessionCardData> card;
          if (key.sessionId == "w1" || key.sessionId == "d1") {
            card.emplace();
            card->ref.agent = AgentKind::claude;
            card->ref.id = key.sessionId;
            // The path is what ties a session to a profile: "w1" gives
            // /home/me/.vessalink/profiles/claude-work/projects/-w/w1.jsonl, which lies under the
            // home of profile "p1".
            card->ref.filePath = std::string(key.sessionId == "w1" ? "/home/me/.vessalink/profiles/claude-work"
                                                                   : "/home/me/.claude") +
                                 "/projects/-w/" + key.sessionId + ".jsonl";
          }
          return std::make_shared<const std::optional<CatalogSessionCardData>>(std::move(card));
        }),
        cliOptionsProvider.overrideWith([](Ref, const std::string&) -> Task<CliAgentOptions> { co_return CliAgentOptions{}; }),
        availableModelsProvider.overrideWith([](Ref, const ModelCatalogKey& key) -> Task<ModelCatalogSnapshot> {
          co_return ModelCatalogSnapshot{modelCatalogBaseline(key.brand), ModelCatalogSource::baseline, std::nullopt};
        }),
    });
    sheets_.emplace(*container_, lightTheme, 700, 800);
    // The sheets open over this window, so no test body starts before it is on screen.
    ASSERT_TRUE(pumpUntil([&] { return sheets_->window().get_mapped(); }));
  }
  void TearDown() override {
    // The sheets close first and the idle run lets their pending work finish while window and
    // container still exist. The window was built on the container, so it has to be released
    // before it. sheets_ is empty when SetUp was skipped.
    if (sheets_) sheets_->overlay().closeAll();
    runUntilIdle();
    sheets_.reset();
    container_.reset();
    GtkTest::TearDown();
  }
  // Waits for a sheet by running the main loop, and the tests check the result for null.
  // overlay().topPanel(), used after a click, reads the panel of the moment without waiting.
  Gtk::Widget* panel() { return sheets_->shownPanel([&](auto done) { return pumpUntil(done); }); }
  ui::AppActionButton* apply(Gtk::Widget* root) {
    return dynamic_cast<ui::AppActionButton*>(test::namedWidget(root, "switch-sheet-apply"));
  }

  std::optional<ProviderContainer> container_;
  std::optional<test::SheetWindow> sheets_;
};

TEST_F(SessionControlSheets, model_sheet_opens_on_the_current_model_and_applies_a_new_one) {
  // The outer optional says whether the sheet has closed, the inner one whether anything was
  // chosen. It is shared so that the coroutine can still write to it if a failed ASSERT ends the
  // test early.
  auto result = std::make_shared<std::optional<std::optional<ModelSwitchChoice>>>();
  // The lambda captures nothing and takes what it needs as parameters. Parameters live in the
  // coroutine's frame, while captures would die with the lambda object at the end of this
  // statement.
  spawn([](ui::FrameContext& context, auto out) -> Task<void> {
    *out = co_await ui::showModelSwitchOverlay(context, AgentBrand::claude, "high", "claude-sonnet-4-6", "box");
  }(sheets_->context(), result));
  auto* shown = panel();
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(labelShown(shown, "Model & thinking"));
  EXPECT_TRUE(labelShown(shown, "Thinking"));
  ASSERT_NE(apply(shown), nullptr);
  EXPECT_FALSE(apply(shown)->get_sensitive()) << "nothing changed yet";
  ASSERT_NE(chip(shown, "max"), nullptr);
  chip(shown, "max")->clicked();
  // Panel and button are looked up afresh on each poll, so the wait does not rest on pointers
  // taken before the click.
  ASSERT_TRUE(pumpUntil([&] { return apply(sheets_->overlay().topPanel())->get_sensitive(); }));
  apply(sheets_->overlay().topPanel())->clicked();
  ASSERT_TRUE(pumpUntil([&] { return result->has_value(); }));
  ASSERT_TRUE(result->value());
  EXPECT_EQ(result->value()->effort, "max");
  // Only the thinking chip was touched, so the choice carries "max" and an empty model, not the
  // claude-sonnet-4-6 the sheet opened on.
  EXPECT_EQ(result->value()->model, "");
}

TEST_F(SessionControlSheets, claude_default_opens_on_manual_with_apply_disabled) {
  auto result = std::make_shared<std::optional<std::optional<PermissionSwitchChoice>>>();
  spawn([](ui::FrameContext& context, auto out) -> Task<void> {
    // The mode named "default" is shown by the chip "manual"; the lookup below must use that name.
    PermissionSwitchSheetModel::Current current{.permissionMode = "default"};
    *out = co_await ui::showPermissionSwitchOverlay(context, AgentBrand::claude, std::move(current), "box");
  }(sheets_->context(), result));
  auto* shown = panel();
  ASSERT_NE(shown, nullptr);
  ASSERT_NE(chip(shown, "manual"), nullptr);
  EXPECT_TRUE(chip(shown, "manual")->get_active());
  EXPECT_FALSE(apply(shown)->get_sensitive());
  sheets_->overlay().closeAll();
  ASSERT_TRUE(pumpUntil([&] { return result->has_value(); }));
  // Closing still completes the coroutine: the outer optional is filled and the inner one is
  // empty.
  EXPECT_FALSE(result->value()) << "dismissing chooses nothing";
}

TEST_F(SessionControlSheets, codex_full_access_moves_approval_to_never_ask) {
  PermissionSwitchSheetModel::Current current{.sandboxPolicy = "workspace-write"};
  spawn(ui::showPermissionSwitchOverlay(sheets_->context(), AgentBrand::codex, std::move(current), "box"));
  auto* shown = panel();
  ASSERT_NE(shown, nullptr);
  // One click on the sandbox chip has to change two settings: the approval chip "never" becomes
  // active without being clicked itself.
  chip(shown, "danger-full-access")->clicked();
  ASSERT_TRUE(pumpUntil([&] {
    auto* never = chip(sheets_->overlay().topPanel(), "never");
    return never && never->get_active();
  }));
  EXPECT_TRUE(apply(sheets_->overlay().topPanel())->get_sensitive());
}

TEST_F(SessionControlSheets, the_footer_shows_a_pending_model_before_the_transcript) {
  // A local of the test body, so window and footer are gone before TearDown releases the container
  // the footer reads from.
  Gtk::Window window;
  auto* footer = Gtk::make_managed<ui::UsageFooter>(*container_, lightTheme, L10nContext(), nullptr);
  window.add(*footer);
  footer->setInputs(claudeFooter("s1", 999'999));
  // Tokens are rounded to whole thousands: 999,999 reads as 1000k, neither 999k nor a million.
  EXPECT_EQ(footer->entryTexts(), (std::vector<std::string>{"Claude Sonnet 4.6", "CLI default", "context 1000k   main"}));
  // The key must name the same agent, host and session as the inputs above. The session data
  // itself keeps claude-sonnet-4-6, so the new text can come only from the recorded override.
  container_->read(pendingModelOverridesProvider.notifier())
      ->record(AgentSessionKey{AgentKind::claude, "box", std::nullopt, "s1"}, "claude-opus-4-6", "high");
  EXPECT_TRUE(pumpUntil([&] { return footer->entryTexts().front() == "Claude Opus 4.6 (high)"; }));
}

// A suite of its own, which runs in a process of its own: after another
// test's display has closed, GTK 3 fails to paint some buttons in that process.
class SessionControlSheetGoldens : public SessionControlSheets {};

TEST_F(SessionControlSheetGoldens, the_switch_sheets_and_the_footer_paint_as_their_goldens) {
  // Glyph shapes and widths decide the pixels, so the fonts are pinned before a sheet is opened.
  ASSERT_TRUE(test::pinTestFonts());
  const std::string goldens = VESSA_TESTS_DIR + "/ui/model_switch/goldens/";
  // Time moves on first and the frames are painted after it, so the picture shows the state two
  // seconds later. A failed ASSERT in here leaves the lambda only, not the test.
  const auto settled = [&](Gtk::Window& window) {
    advance(std::chrono::seconds(2));
    ASSERT_TRUE(test::paintFrames(window, [&](auto done) { return pumpUntil(done); }));
  };
  spawn(ui::showModelSwitchOverlay(sheets_->context(), AgentBrand::claude, "high", "claude-sonnet-4-6", "box"));
  ASSERT_NE(panel(), nullptr);
  // The options come from the host's catalogue, after the sheet opens.
  ASSERT_TRUE(pumpUntil([&] { return chip(sheets_->overlay().topPanel(), "max") && apply(sheets_->overlay().topPanel()); }));
  settled(sheets_->window());
  EXPECT_TRUE(test::widgetMatchesGolden(*sheets_->overlay().topPanel(), goldens + "model_switch_sheet.png"));
  sheets_->overlay().closeAll();
  // The old sheet must be gone before the next one opens, or panel() could return the model sheet
  // again.
  ASSERT_TRUE(pumpUntil([&] { return sheets_->overlay().topPanel() == nullptr; }));

  PermissionSwitchSheetModel::Current current{.sandboxPolicy = "workspace-write", .approvalPolicy = "on-request"};
  spawn(ui::showPermissionSwitchOverlay(sheets_->context(), AgentBrand::codex, std::move(current), "box"));
  ASSERT_NE(panel(), nullptr);
  ASSERT_TRUE(pumpUntil([&] { return chip(sheets_->overlay().topPanel(), "never") && apply(sheets_->overlay().topPanel()); }));
  settled(sheets_->window());
  EXPECT_TRUE(test::widgetMatchesGolden(*sheets_->overlay().topPanel(), goldens + "permission_switch_sheet.png"));
  sheets_->overlay().closeAll();

  // Read from a display of its own: on the shared one another test's window
  // may lie over it.
  test::PrivateGdkDisplay display;
  // Declared after the display, so it is destroyed before the display closes.
  Gtk::Window window;
  display.take(window);
  auto* footer = Gtk::make_managed<ui::UsageFooter>(*container_, lightTheme, L10nContext(), nullptr);
  window.add(*footer);
  // "w1" is the session in the Work profile, which gives the footer its profile entry.
  auto inputs = claudeFooter("w1", 42'000, [](ChatSessionData& data) {
    data.thinkingLevel = "high";
    data.permissionMode = "acceptEdits";
  });
  inputs.onPermission = [] {};
  footer->setInputs(inputs);
  window.show_all();
  // Model, permission and context make three entries and the profile is the fourth. Its name comes
  // from providers, so counting to four keeps the picture from being taken too early.
  ASSERT_TRUE(pumpUntil([&] { return window.get_mapped() && footer->entryTexts().size() == 4; }));
  settled(window);
  EXPECT_TRUE(test::widgetMatchesGolden(*footer, goldens + "usage_footer.png"));
}

TEST_F(SessionControlSheets, the_footer_names_a_profile_only_when_it_is_not_the_default) {
  Gtk::Window window;
  auto* footer = Gtk::make_managed<ui::UsageFooter>(*container_, lightTheme, L10nContext(), nullptr);
  window.add(*footer);
  // Sets neither usage nor directory nor branch, so no context entry follows and the list can be
  // compared as a whole.
  const auto footerFor = [&](const std::string& sessionId, bool withModel) {
    auto data = std::make_shared<ChatSessionData>();
    data->agent = AgentKind::claude;
    data->sessionId = sessionId;
    if (withModel) data->model = "claude-sonnet-4-6";
    ui::UsageFooterInputs inputs;
    inputs.data = data;
    inputs.hostId = "box";
    footer->setInputs(inputs);
  };
  footerFor("w1", true);
  EXPECT_TRUE(pumpUntil([&] {
    return footer->entryTexts() == std::vector<std::string>{"Work", "Claude Sonnet 4.6", "CLI default"};
  })) << "the profile stands before the model";
  footerFor("d1", true);
  // The same footer is reused and its first entry was "Work" until now, so this wait proves that
  // the name is taken away for a session in the default home.
  EXPECT_TRUE(pumpUntil([&] { return footer->entryTexts().front() == "Claude Sonnet 4.6"; }));
  footerFor("s1", true);
  EXPECT_TRUE(pumpUntil([&] { return footer->entryTexts().front() == "Claude Sonnet 4.6"; }));
  // A profile alone keeps the footer shown.
  footerFor("w1", false);
  EXPECT_TRUE(pumpUntil([&] { return !footer->entryTexts().empty() && footer->entryTexts().front() == "Work"; }));
}

}  // namespace
}  // namespace vessa
