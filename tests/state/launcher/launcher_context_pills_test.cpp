/*
 * Checks the pills shown under the launcher from end to end: which ones a session kind gets, what
 * they say, what each opens, and where a pick is stored. The first tests build pills from plain
 * inputs and look inside their openings. The next ones test the models behind the model sheet and
 * the Codex sheet, and the last writes picks through a real defaults notifier. An opening names
 * the field it belongs to, which ties a pick to the right setting even where two kinds share a
 * sheet.
 */
#include "state/launcher/launcher_context_pills.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/async/stream.h"
#include "core/providers/provider_container.h"
#include "l10n/gen/app_localizations.h"
#include "state/auth/auth_providers.h"
#include "state/launcher/new_session_defaults_store.h"
#include "state/model_switch/model_switch_sheet_model.h"
#include "state/sync/downlink_sync.h"
#include "support/log_capture.h"
#include "support/loop_test.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"

namespace vessa {
namespace {

// The static owns the texts for the whole run, so the returned reference stays valid after the
// call.
const AppLocalizations& english() {
  static const auto texts = lookupAppLocalizations(AppLocale{"en"});
  return *texts;
}

// Two ids differ only in their "-high" and "-low" endings and so form one model with two efforts.
// The third has no such ending and offers none.
const std::vector<ModelOption> kAntigravityCatalogue = {
    {"gemini-3.8-flash-high", "Gemini 3.8 Flash (High)", {}, std::nullopt},
    {"gemini-3.8-flash-low", "Gemini 3.8 Flash (Low)", {}, std::nullopt},
    {"claude-sonnet-4-6", "Claude Sonnet 4.6", {}, std::nullopt},
};

// Builds the least a pill needs. Tests then set activeBrand or cliOptions on the result where a
// case depends on them.
LauncherPillInputs inputsFor(NewSessionKind kind, NewSessionDefaults defaults = {}) {
  LauncherPillInputs inputs;
  inputs.kind = kind;
  inputs.defaults = std::move(defaults);
  // Only Claude and Antigravity get models here. Names shown for other brands, such as "Grok 4.5",
  // therefore cannot come from this catalogue.
  inputs.catalogue = [](AgentBrand brand) -> std::vector<ModelOption> {
    if (brand == AgentBrand::claude) return {{"claude-opus-4-6", "Opus 4.6", {"low", "high"}, "high"}};
    if (brand == AgentBrand::antigravity) return kAntigravityCatalogue;
    return {};
  };
  return inputs;
}

enum class Opens { modelSheet, picker, codexSheet };

// Whatever is not a model sheet or a picker counts as the Codex sheet, so a further kind of
// opening would need its own branch here.
Opens opensOf(const LauncherContextPill& pill) {
  if (std::holds_alternative<ModelSwitchOpening>(pill.opens)) return Opens::modelSheet;
  if (std::holds_alternative<OptionPickerOpening>(pill.opens)) return Opens::picker;
  return Opens::codexSheet;
}

// All kinds share one set of defaults with different values per kind, so a pill that read another
// kind's field would show the wrong label: Claude must say "Plan" while Z.ai says "Bypass".
TEST(LauncherContextPills, each_kind_shows_its_model_effort_and_permission_pills) {
  NewSessionDefaults defaults;
  defaults.claudeModel = "claude-opus-4-6";
  defaults.claudeEffort = "high";
  defaults.claudePermissionMode = "plan";
  defaults.codexEffort = "low";
  defaults.codexSandbox = "read-only";
  defaults.zaiPermissionMode = "bypassPermissions";
  defaults.deepseekSandbox = "danger-full-access";
  defaults.grokPermissionMode = "dontAsk";

  struct Pill {
    std::string key;
    std::string label;
    Opens opens;
  };
  struct Case {
    NewSessionKind kind;
    AgentBrand brand;
    std::vector<Pill> pills;
  };
  const std::string model = "new-session-model-pill", effort = "new-session-effort-pill",
                    permission = "new-session-permission-pill";
  const Case cases[] = {
      {NewSessionKind::claude, AgentBrand::claude,
       {{model, "Opus 4.6 (high)", Opens::modelSheet}, {permission, "Plan", Opens::picker}}},
      {NewSessionKind::codex, AgentBrand::codex,
       {{model, "CLI default model (low)", Opens::modelSheet}, {permission, "Read only", Opens::codexSheet}}},
      {NewSessionKind::grok, AgentBrand::grok,
       {{model, "Grok 4.5 (CLI default thinking)", Opens::modelSheet}, {permission, "Don't ask", Opens::picker}}},
      {NewSessionKind::zai, AgentBrand::zai,
       {{model, "GLM 5.2 (CLI default thinking)", Opens::modelSheet}, {permission, "Bypass", Opens::picker}}},
      {NewSessionKind::deepseek, AgentBrand::deepseek,
       {{model, "DeepSeek V4 Flash (high)", Opens::modelSheet}, {permission, "Full access", Opens::codexSheet}}},
      {NewSessionKind::pi, AgentBrand::omp, {{model, "CLI defaults", Opens::modelSheet}}},
      {NewSessionKind::antigravity, AgentBrand::antigravity,
       {{model, "Gemini 3.8 Flash", Opens::modelSheet},
        {effort, "High", Opens::picker},
        {permission, "Accept edits", Opens::picker}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(newSessionKindName(c.kind)));
    auto inputs = inputsFor(c.kind, defaults);
    // Pi is the kind that needs this: it runs under more than one brand, and the case expects the
    // OMP one.
    inputs.activeBrand = c.brand;
    const auto pills = launcherContextPills(english(), inputs);
    // Stops the test on a mismatch, because the loop below uses one index for both lists.
    ASSERT_EQ(pills.size(), c.pills.size());
    for (std::size_t i = 0; i < pills.size(); ++i) {
      EXPECT_EQ(pills[i].key, c.pills[i].key);
      EXPECT_EQ(pills[i].label, c.pills[i].label);
      EXPECT_EQ(opensOf(pills[i]), c.pills[i].opens);
    }
    // The model pill comes first for every kind that has pills; std::get throws if the first one
    // opens anything else.
    const auto& sheet = std::get<ModelSwitchOpening>(pills.front().opens);
    EXPECT_EQ(sheet.brand, c.brand) << "Pi's model sheet follows its flavour";
    EXPECT_EQ(sheet.description, "Choose the model and reasoning for the new session.");
  }
  // A terminal starts no agent, so there is nothing to configure.
  EXPECT_TRUE(launcherContextPills(english(), inputsFor(NewSessionKind::terminal)).empty());
}

TEST(LauncherContextPills, pickers_offer_what_the_cli_accepts_and_write_their_own_field) {
  NewSessionDefaults defaults;
  defaults.zaiPermissionMode = "auto";
  defaults.grokPermissionMode = "yolo";
  auto zai = inputsFor(NewSessionKind::zai, defaults);
  // The probed modes replace the built-in choice: "auto" and "plan" keep their known labels,
  // "delegate" gets one made from its text, and the CLI default stays at the end.
  zai.cliOptions.claudePermissionModes = {"auto", "plan", "delegate"};
  // The opening is copied out, so it outlives the temporary list of pills it came from.
  const auto zaiPicker = std::get<OptionPickerOpening>(launcherContextPills(english(), zai).back().opens);
  EXPECT_EQ(zaiPicker.title, "Permissions");
  EXPECT_EQ(zaiPicker.description, "Controls when the agent asks before editing or running tools.");
  EXPECT_EQ(zaiPicker.options, (std::vector<LaunchOption>{
                                   {"Auto mode", "auto"}, {"Plan", "plan"}, {"Delegate", "delegate"}, {"CLI default", ""}}));
  // Z.ai offers Claude's permission modes but must store the pick in its own field, or it would
  // change Claude launches too.
  EXPECT_EQ(zaiPicker.field, LaunchField::zaiPermissionMode);

  const auto grok = std::get<OptionPickerOpening>(
      launcherContextPills(english(), inputsFor(NewSessionKind::grok, defaults)).back().opens);
  EXPECT_EQ(grok.description, "Controls when Grok asks before running tools.");
  EXPECT_EQ(grok.options.back(), (LaunchOption{"Yolo", "yolo"})) << "the current mode stays selectable";
  EXPECT_EQ(grok.current, "yolo");

  // DeepSeek uses the Codex sheet and the sandbox modes probed for Codex. The deepseek flag is
  // what sends the picks to DeepSeek's fields.
  auto codex = inputsFor(NewSessionKind::deepseek);
  codex.cliOptions.codexSandboxModes = {"workspace-write", "seatbelt-extra"};
  const auto sheet = std::get<CodexSheetOpening>(launcherContextPills(english(), codex).back().opens);
  EXPECT_TRUE(sheet.deepseek);
  EXPECT_EQ(sheet.title, "Advanced");
  EXPECT_EQ(sheet.description, "Sandbox, approvals, and search for this run.");
  EXPECT_EQ(sheet.sandboxOptions,
            (std::vector<LaunchOption>{{"Default", ""}, {"Workspace", "workspace-write"}, {"Seatbelt Extra", "seatbelt-extra"}}));
  EXPECT_EQ(sheet.sandboxField(), LaunchField::deepseekSandbox);
  EXPECT_EQ(sheet.searchField(), LaunchField::deepseekSearch);
}

// An Antigravity effort is part of the model id, not a setting of its own, so the effort pill
// appears only if the catalogue holds variants of the chosen model. An id that merely ends in
// "-high" is not enough.
TEST(LauncherContextPills, antigravity_offers_an_effort_only_when_the_catalogue_lists_variants) {
  struct Case {
    const char* name;
    std::string model;
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {"variants listed", "gemini-3.8-flash-low",
       {"new-session-model-pill", "new-session-effort-pill", "new-session-permission-pill"}},
      {"a model without variants", "claude-sonnet-4-6", {"new-session-model-pill", "new-session-permission-pill"}},
      {"a family the catalogue lacks", "gemini-9-pro-high", {"new-session-model-pill", "new-session-permission-pill"}},
  };
  for (const auto& c : cases) {
    NewSessionDefaults defaults;
    defaults.antigravityModel = c.model;
    std::vector<std::string> keys;
    for (const auto& pill : launcherContextPills(english(), inputsFor(NewSessionKind::antigravity, defaults))) {
      keys.push_back(pill.key);
    }
    EXPECT_EQ(keys, c.keys) << c.name;
  }
  NewSessionDefaults defaults;
  defaults.antigravityModel = "gemini-3.8-flash-low";
  // The list is kept in a variable because the reference below points into its second pill.
  const auto pills = launcherContextPills(english(), inputsFor(NewSessionKind::antigravity, defaults));
  const auto& effort = std::get<OptionPickerOpening>(pills[1].opens);
  EXPECT_EQ(pills[1].label, "Low");
  EXPECT_EQ(effort.title, "Effort");
  EXPECT_EQ(effort.description, "How hard the model reasons before answering.");
  EXPECT_EQ(effort.options, (std::vector<LaunchOption>{{"High", "high"}, {"Low", "low"}}));
  // Picking an effort rewrites the model id: "gemini-3.8-flash-low" with "high" becomes
  // "gemini-3.8-flash-high".
  EXPECT_EQ(withLaunchField(defaults, effort.field, "high").antigravityModel, "gemini-3.8-flash-high");
  defaults.antigravityModel = "";
  EXPECT_EQ(launcherContextPills(english(), inputsFor(NewSessionKind::antigravity, defaults)).front().label,
            "CLI default");
}

// An answer may change only the model or only the effort; the part left empty is taken from what
// the sheet was opened with. Every answer counts as an explicit choice, even a partial one.
TEST(LauncherContextPills, a_model_sheet_answer_keeps_what_it_left_empty) {
  const ModelSwitchOpening opened{AgentBrand::codex, "gpt-5", "high", ""};
  const struct {
    // The choice lists the effort first and the model second, the reverse of the opening above:
    // {"low", "gpt-5-mini"} means model "gpt-5-mini" at effort "low".
    ModelSwitchChoice choice;
    std::string model, effort;
  } cases[] = {
      {{"low", "gpt-5-mini", ""}, "gpt-5-mini", "low"},
      {{"", "gpt-5-mini", ""}, "gpt-5-mini", "high"},
      {{"medium", "", ""}, "gpt-5", "medium"},
  };
  for (const auto& c : cases) {
    const auto selection = modelSheetSelection(opened, c.choice);
    EXPECT_EQ(selection.model, c.model);
    EXPECT_EQ(selection.effort, c.effort);
    EXPECT_TRUE(selection.explicitChoice);
  }
}

// The sheet holds its own current values: each pick changes what the next call to sandbox() or
// search() returns, so the order of the picks below matters.
TEST(CodexAdvancedSheetModel, keeps_an_unknown_value_selectable_and_reads_search_as_on_or_off) {
  CodexSheetOpening opened;
  opened.sandbox = "seatbelt-next";
  opened.sandboxOptions = codexSandboxOptions(english());
  opened.approvalOptions = codexApprovalOptions(english());
  opened.approval = "never";
  CodexAdvancedSheetModel sheet(english(), opened);

  const auto sandbox = sheet.sandbox();
  EXPECT_EQ(sandbox.title, "Sandbox");
  EXPECT_EQ(sandbox.info, "Limits what the agent can read and edit.");
  // The unknown value is its own label here, unlike probed values, whose labels are made readable.
  EXPECT_EQ(sandbox.options.back(), (LaunchOption{"seatbelt-next", "seatbelt-next"}));
  EXPECT_EQ(sandbox.selected, "seatbelt-next");
  EXPECT_EQ(sheet.approvals().options, opened.approvalOptions) << "a known value adds nothing";
  EXPECT_EQ(sheet.approvals().info, "Choose when Codex asks before running commands.");
  EXPECT_EQ(sheet.search().title, "Search");
  EXPECT_EQ(sheet.search().selected, "off");

  const struct {
    const char* value;
    // Going on, off and on again shows that each pick replaces the last. "ON" counts as off
    // because the match is exact.
    bool on;
  } searches[] = {{"on", true}, {"off", false}, {"on", true}, {"ON", false}};
  for (const auto& c : searches) {
    EXPECT_EQ(sheet.pickSearch(c.value), c.on) << c.value;
    EXPECT_EQ(sheet.search().selected, c.on ? "on" : "off");
  }
  EXPECT_EQ(sheet.pickSandbox("read-only"), "read-only");
  // The extra option is worked out from the current value each time and not added to the list for
  // good.
  EXPECT_EQ(sheet.sandbox().options, opened.sandboxOptions) << "the unknown value leaves once another is picked";
  EXPECT_EQ(sheet.sandbox().selected, "read-only");
}

// Picks written into the real defaults notifier of a signed-out computer.
class LauncherPillWritesTest : public test::LoopTest {
 protected:
  // Reads the notifier before the signed-out user arrives, then waits for its first load. Without
  // that wait, a test could write while the stored defaults are still being read.
  void SetUp() override {
    container_ = std::make_unique<ProviderContainer>(std::vector<ProviderOverride>{
        test::pathsInsideOverride(dir_), test::databaseInsideOverride(dir_),
        authUserProvider.overrideWith([this](Ref) { return users_.stream(); }),
        downlinkSyncProvider.overrideWith([](Ref ref) { return std::make_shared<DownlinkSync>(ref); })});
    notifier();
    users_.add(std::nullopt);
    await(notifier()->initialLoad());
  }
  void TearDown() override {
    container_.reset();
    // Work started by the container may still be running after it is gone. It has to finish before
    // the temporary directory and the log capture are destroyed with the fixture.
    runUntil([&] { return loop().externalWork() == 0; });
  }
  std::shared_ptr<NewSessionDefaultsNotifier> notifier() {
    return container_->read(newSessionDefaultsProvider.notifier());
  }
  // Returns a copy, so a test must call it again to see later writes.
  NewSessionDefaults state() { return *container_->read(newSessionDefaultsProvider); }

  test::LogCapture log_;
  test::TempDir dir_;
  StreamController<std::optional<AuthUser>> users_;
  std::unique_ptr<ProviderContainer> container_;
};

// Each value is written under one field name, and the checks on neighbouring fields show that
// nothing spills over: turning on DeepSeek's search leaves Codex's search off.
TEST_F(LauncherPillWritesTest, each_pick_lands_in_its_own_field_and_a_model_answer_in_its_brand) {
  const auto writes = LauncherPillWrites::through(notifier());
  writes.write(LaunchField::zaiPermissionMode, "plan");
  writes.write(LaunchField::deepseekSandbox, "read-only");
  writes.write(LaunchField::deepseekSearch, "on");
  writes.write(LaunchField::codexApprovalPolicy, "never");
  writes.write(LaunchField::piFlavor, "omp");
  auto saved = state();
  EXPECT_EQ(saved.zaiPermissionMode, "plan");
  EXPECT_EQ(saved.claudePermissionMode, "auto") << "Z.ai keeps its own mode";
  EXPECT_EQ(saved.deepseekSandbox, "read-only");
  EXPECT_TRUE(saved.deepseekSearch);
  EXPECT_FALSE(saved.codexSearch);
  EXPECT_EQ(saved.codexSandbox, "");
  EXPECT_EQ(saved.codexApprovalPolicy, "never");
  EXPECT_EQ(saved.piFlavor, PiFlavor::omp);

  // The sheet is opened with the saved values, so an answer with no effort keeps the "high" that
  // was already there while the model changes.
  const ModelSwitchOpening opened{AgentBrand::deepseek, saved.deepseekModel, saved.deepseekEffort, ""};
  writes.applySelection(opened.brand, modelSheetSelection(opened, {"", "deepseek-v4-pro", ""}));
  saved = state();
  EXPECT_EQ(saved.deepseekModel, "deepseek-v4-pro");
  EXPECT_EQ(saved.deepseekEffort, "high");
  // The two brands share a sheet, so this shows that the answer went by brand and left Codex's
  // model alone.
  EXPECT_EQ(saved.codexModel, "");
}

}  // namespace
}  // namespace vessa
