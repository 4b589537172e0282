#include "state/model_switch/model_switch_sheet_model.h"

#include <gtest/gtest.h>

#include "l10n/gen/app_localizations.h"

namespace vessa {
namespace {

std::shared_ptr<const AppLocalizations> english() { return lookupAppLocalizations(AppLocale{"en"}); }

std::vector<std::string> valuesOf(const SheetSection& section) {
  std::vector<std::string> values;
  for (const auto& option : section.options) values.push_back(option.value);
  return values;
}

const std::vector<ModelOption> kClaudeCatalog = {
    {"claude-opus-4-6", "Opus 4.6", {"low", "medium", "high", "max"}, "high"},
    {"claude-sonnet-4-6", "Sonnet 4.6", {"low", "medium", "high"}, "medium"},
    {"claude-haiku-4-5", "Haiku 4.5", {}, std::nullopt},
};

TEST(ModelSwitchSheetModel, current_model_matches_by_id_or_by_a_single_alias) {
  const std::vector<std::string> values = {"claude-opus-4-6", "claude-sonnet-4-6"};
  EXPECT_EQ(matchModelOption(" Claude-Opus-4-6 ", values), "claude-opus-4-6");
  EXPECT_EQ(matchModelOption("opus", values), "claude-opus-4-6");
  EXPECT_EQ(matchModelOption("opus", {"claude-opus-4-6", "claude-opus-4-5"}), "");
  EXPECT_EQ(matchModelOption("", values), "");
}

TEST(ModelSwitchSheetModel, opens_on_the_current_choice_with_apply_disabled) {
  ModelSwitchSheetModel sheet(english(), AgentBrand::claude, "claude-sonnet-4-6", "  HIGH ");
  sheet.setCatalog(kClaudeCatalog);
  EXPECT_EQ(sheet.modelSection().selected, "claude-sonnet-4-6");
  EXPECT_EQ(sheet.effortSection()->selected, "high");
  EXPECT_EQ(sheet.effortSection()->caption, "Thinking");
  EXPECT_FALSE(sheet.speedSection());
  EXPECT_FALSE(sheet.applyEnabled());

  sheet.chooseModel("claude-haiku-4-5");
  EXPECT_EQ(sheet.effortSection()->selected, "high") << "a model without efforts keeps the effort";
  sheet.chooseModel("claude-opus-4-6");
  EXPECT_TRUE(sheet.applyEnabled());
  EXPECT_EQ(sheet.choice(), (ModelSwitchChoice{"", "claude-opus-4-6", ""}));
}

TEST(ModelSwitchSheetModel, an_unknown_model_and_level_are_offered_as_extra_options) {
  ModelSwitchSheetModel sheet(english(), AgentBrand::claude, "claude-next-9", "turbo");
  sheet.setCatalog(kClaudeCatalog);
  const auto models = sheet.modelSection();
  EXPECT_EQ(models.selected, "claude-next-9");
  EXPECT_EQ(models.options.back().label, "Claude Next 9");
  const auto efforts = sheet.effortSection();
  EXPECT_EQ(efforts->selected, "turbo");
  EXPECT_EQ(efforts->options.back(), (SheetOption{"turbo", "turbo"}));
}

TEST(ModelSwitchSheetModel, a_model_without_the_effort_falls_back_to_its_default) {
  ModelSwitchSheetModel sheet(english(), AgentBrand::claude, "claude-opus-4-6", "max");
  sheet.setCatalog(kClaudeCatalog);
  sheet.chooseModel("claude-sonnet-4-6");
  EXPECT_EQ(sheet.effortSection()->selected, "medium");
  EXPECT_EQ(sheet.choice(), (ModelSwitchChoice{"medium", "claude-sonnet-4-6", ""}));
}

TEST(ModelSwitchSheetModel, codex_tier_alone_enables_apply_and_toggles_off) {
  ModelSwitchSheetModel sheet(english(), AgentBrand::codex, "gpt-5", "high");
  sheet.setCatalog({{"gpt-5", "GPT-5", {}, std::nullopt}});
  EXPECT_EQ(sheet.effortSection()->caption, "Reasoning");
  EXPECT_EQ(valuesOf(*sheet.effortSection()), (std::vector<std::string>{"low", "medium", "high", "xhigh"}));
  EXPECT_FALSE(sheet.applyEnabled());
  sheet.chooseTier("fast");
  EXPECT_TRUE(sheet.applyEnabled());
  EXPECT_EQ(sheet.choice(), (ModelSwitchChoice{"", "", "fast"}));
  sheet.chooseTier("fast");
  EXPECT_FALSE(sheet.applyEnabled());
  EXPECT_EQ(sheet.description(),
            "Change the model or reasoning for this Codex session. It restarts with the new settings.");
}

TEST(ModelSwitchSheetModel, a_late_catalogue_moves_the_selection_only_until_the_user_picks) {
  ModelSwitchSheetModel sheet(english(), AgentBrand::claude, "opus", "high");
  sheet.setCatalog({});
  EXPECT_EQ(sheet.modelSection().selected, "opus");
  sheet.setCatalog(kClaudeCatalog);
  EXPECT_EQ(sheet.modelSection().selected, "claude-opus-4-6");
  EXPECT_FALSE(sheet.applyEnabled());

  ModelSwitchSheetModel picked(english(), AgentBrand::claude, "opus", "high");
  picked.setCatalog({{"opus", "Opus", {}, std::nullopt}, {"claude-haiku-4-5", "Haiku", {}, std::nullopt}});
  picked.chooseModel("claude-haiku-4-5");
  picked.setCatalog(kClaudeCatalog);
  EXPECT_EQ(picked.modelSection().selected, "claude-haiku-4-5");
}

TEST(ModelSwitchSheetModel, antigravity_picks_family_and_effort_from_the_id) {
  const std::vector<ModelOption> catalog = {{"gemini-3.8-flash-high", "Gemini 3.8 Flash (High)", {}, std::nullopt},
                                            {"gemini-3.8-flash-low", "Gemini 3.8 Flash (Low)", {}, std::nullopt},
                                            {"claude-sonnet-4-6", "Claude Sonnet 4.6", {}, std::nullopt}};
  ModelSwitchSheetModel sheet(english(), AgentBrand::antigravity, "gemini-3.8-flash-high", std::nullopt);
  sheet.setCatalog(catalog);
  const auto models = sheet.modelSection();
  EXPECT_EQ(models.selected, "gemini-3.8-flash");
  EXPECT_EQ(models.options.front(), (SheetOption{"Gemini 3.8 Flash", "gemini-3.8-flash"}));
  EXPECT_EQ(sheet.effortSection()->selected, "high");
  EXPECT_EQ(valuesOf(*sheet.effortSection()), (std::vector<std::string>{"high", "low"}));
  EXPECT_FALSE(sheet.applyEnabled());

  sheet.chooseModel("claude-sonnet-4-6");
  EXPECT_FALSE(sheet.effortSection()) << "a family without efforts";
  EXPECT_EQ(sheet.choice(), (ModelSwitchChoice{"", "claude-sonnet-4-6", ""}));
  sheet.chooseModel("gemini-3.8-flash");
  sheet.chooseEffort("high");
  EXPECT_FALSE(sheet.applyEnabled()) << "the current family and effort again";
}

TEST(PermissionSwitchSheetModel, current_values_match_the_recognised_spelling) {
  struct Case {
    std::optional<std::string> value;
    std::vector<std::string> recognised;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"default", {"auto", "manual"}, "manual"},
      {"default", {"default", "plan"}, "default"},
      {" ACCEPTEDITS ", {"acceptEdits"}, "acceptEdits"},
      {std::nullopt, {"auto"}, ""},
      {"custom", {"auto"}, "custom"},
  };
  for (const auto& c : cases) EXPECT_EQ(matchExactOption(c.value, c.recognised), c.expected) << c.value.value_or("-");
}

TEST(PermissionSwitchSheetModel, claude_default_selects_manual_and_keeps_apply_disabled) {
  PermissionSwitchSheetModel sheet(english(), AgentBrand::claude, {.permissionMode = "default"});
  const auto section = sheet.permissionSection();
  ASSERT_TRUE(section);
  EXPECT_EQ(section->selected, "manual");
  EXPECT_FALSE(sheet.applyEnabled());
  sheet.choosePermissionMode("plan");
  EXPECT_TRUE(sheet.applyEnabled());
  EXPECT_EQ(sheet.choice(), (PermissionSwitchChoice{std::nullopt, "plan", std::nullopt, std::nullopt}));
}

TEST(PermissionSwitchSheetModel, probed_modes_narrow_and_extend_the_built_in_ones) {
  const std::vector<SheetOption> builtIn = {{"Auto", "auto"}, {"Plan", "plan"}, {"Don't ask", "dontAsk"},
                                            {"CLI default", ""}};
  EXPECT_EQ(dynamicOptions({}, builtIn, ""), builtIn);
  const auto narrowed = dynamicOptions({"plan", "auto", "delegate"}, builtIn, "dontAsk");
  std::vector<std::string> values;
  for (const auto& option : narrowed) values.push_back(option.value);
  EXPECT_EQ(values, (std::vector<std::string>{"auto", "plan", "delegate", "", "dontAsk"}));
  EXPECT_EQ(narrowed[2].label, humanizeOptionValue("delegate"));
  const auto first = dynamicOptions({"x"}, {{"Default", ""}, {"X", "x"}}, "");
  EXPECT_EQ(first.front().value, "") << "a default that stood first stays first";
}

TEST(PermissionSwitchSheetModel, codex_full_access_on_the_default_approval_becomes_never_ask) {
  PermissionSwitchSheetModel sheet(english(), AgentBrand::codex, {.sandboxPolicy = "workspace-write"});
  EXPECT_FALSE(sheet.permissionSection());
  sheet.chooseSandbox("danger-full-access");
  EXPECT_EQ(sheet.codexSections()[1].selected, "never");
  EXPECT_EQ(sheet.choice(), (PermissionSwitchChoice{"never", std::nullopt, "danger-full-access", false}));

  PermissionSwitchSheetModel asking(english(), AgentBrand::codex, {.approvalPolicy = "on-request"});
  asking.chooseSandbox("danger-full-access");
  EXPECT_EQ(asking.codexSections()[1].selected, "on-request");
}

TEST(PermissionSwitchSheetModel, codex_search_alone_applies_with_the_unchanged_values) {
  PermissionSwitchSheetModel sheet(english(), AgentBrand::codex,
                                   {.sandboxPolicy = "read-only", .approvalPolicy = "untrusted"});
  EXPECT_FALSE(sheet.applyEnabled());
  sheet.chooseSearch("on");
  EXPECT_TRUE(sheet.applyEnabled());
  EXPECT_EQ(sheet.choice(), (PermissionSwitchChoice{"untrusted", std::nullopt, "read-only", true}));
}

TEST(PermissionSwitchSheetModel, grok_sandbox_is_read_only_and_pi_offers_nothing) {
  PermissionSwitchSheetModel grok(english(), AgentBrand::grok, {.sandboxPolicy = "devbox"});
  ASSERT_TRUE(grok.grokSandboxRow());
  EXPECT_EQ(grok.grokSandboxRow()->value, "Devbox");
  PermissionSwitchSheetModel pi(english(), AgentBrand::pi, {.permissionMode = "yolo"});
  EXPECT_FALSE(pi.permissionSection());
  EXPECT_TRUE(pi.codexSections().empty());
  EXPECT_FALSE(pi.applyEnabled());
  PermissionSwitchSheetModel omp(english(), AgentBrand::omp, {});
  omp.setCliOptions({.claudePermissionModes = {"plan"}, .grokPermissionModes = {"plan"}});
  EXPECT_EQ(omp.permissionSection()->options.size(), 3u) << "only the built-in modes";
}

}  // namespace
}  // namespace vessa
