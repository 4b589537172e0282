#include "state/agent_cli/agent_bootstrap_card_model.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "l10n/gen/app_localizations.h"
#include "support/english_texts.h"

namespace vessa {
namespace {

using Action = BootstrapCardAction;

std::vector<std::pair<Action, std::string>> actionsOf(const BootstrapCardBody& body) {
  std::vector<std::pair<Action, std::string>> actions;
  for (const auto& button : body.actions) actions.emplace_back(button.action, button.label);
  return actions;
}

TEST(BootstrapCardBody, states_that_show_nothing) {
  EXPECT_EQ(bootstrapCardBody(*test::english, AgentBrand::claude, BootstrapUnknown{}), std::nullopt);
  EXPECT_EQ(bootstrapCardBody(*test::english, AgentBrand::claude, BootstrapProbing{}), std::nullopt);
  EXPECT_EQ(bootstrapCardBody(*test::english, AgentBrand::claude, BootstrapUnsupported{"x", true}), std::nullopt);
}

TEST(BootstrapCardBody, not_installed_shows_the_command_and_asks_root_first) {
  auto body = *bootstrapCardBody(*test::english, AgentBrand::zai, BootstrapNotInstalled{"(umask 077; ...)", true});
  EXPECT_EQ(body.texts, std::vector<std::string>{"Z.ai uses the Claude Code CLI. Install Claude Code to continue."});
  EXPECT_EQ(body.commandBox, "(umask 077; ...)");
  EXPECT_EQ(actionsOf(body), (std::vector<std::pair<Action, std::string>>{{Action::copyCommand, "Copy command"},
                                                                          {Action::install, "Install"}}));
  EXPECT_TRUE(body.installAsksFirst);
  auto plain = *bootstrapCardBody(*test::english, AgentBrand::codex, BootstrapNotInstalled{"", false});
  EXPECT_EQ(plain.texts, std::vector<std::string>{"Codex CLI is not installed on this computer."});
  EXPECT_EQ(plain.commandBox, std::nullopt);
  EXPECT_EQ(actionsOf(plain), (std::vector<std::pair<Action, std::string>>{{Action::install, "Install"}}));
}

TEST(BootstrapCardBody, installing_highlights_its_stage) {
  auto body = *bootstrapCardBody(*test::english, AgentBrand::deepseek,
                                 BootstrapInstalling{AgentCliInstallStage::verify, "cmd"});
  EXPECT_EQ(body.texts, std::vector<std::string>{"Installing Codex CLI\u2026"});
  ASSERT_TRUE(body.stages);
  EXPECT_EQ(body.stages->labels, (std::vector<std::string>{"Preflight", "Download", "Install", "Verify"}));
  EXPECT_EQ(body.stages->current, 3u);
  EXPECT_TRUE(body.actions.empty());
}

TEST(BootstrapCardBody, sign_in_choices_follow_the_providers) {
  auto pi = *bootstrapCardBody(*test::english, AgentBrand::pi, BootstrapNeedsLogin{"/p", "0.85.0"});
  EXPECT_EQ(pi.texts, std::vector<std::string>{"Installed (v0.85.0) \u2014 sign in to continue."});
  EXPECT_EQ(actionsOf(pi), (std::vector<std::pair<Action, std::string>>{
                               {Action::openProviderPicker, "Other provider\u2026"},
                               {Action::startLogin, "Sign in with Claude (Pro/Max)"}}));
  EXPECT_EQ(pi.actions.back().providerId, "anthropic");
  auto codex = *bootstrapCardBody(*test::english, AgentBrand::codex, BootstrapNeedsLogin{"/p", std::nullopt});
  EXPECT_EQ(actionsOf(codex), (std::vector<std::pair<Action, std::string>>{{Action::startLogin, "Sign in"}}));
  auto agy = *bootstrapCardBody(*test::english, AgentBrand::antigravity, BootstrapNeedsLogin{"/p", "build 7"});
  EXPECT_EQ(agy.texts.size(), 2u);
  EXPECT_EQ(agy.texts.front(), "Installed (build 7) \u2014 sign in to continue.");
}

TEST(BootstrapCardBody, awaiting_user_shows_the_code_and_the_paste_field) {
  auto codex = *bootstrapCardBody(*test::english, AgentBrand::codex,
                                  BootstrapAuthenticating{LoginAwaitingUser{"https://x", " ABCD-EFGHI ", false, {}}});
  EXPECT_EQ(codex.texts, std::vector<std::string>{"Open your browser to authorize, then return here."});
  EXPECT_EQ(codex.codeDisplay, "ABCD-EFGHI");
  EXPECT_FALSE(codex.codeField);
  EXPECT_EQ(actionsOf(codex), (std::vector<std::pair<Action, std::string>>{{Action::cancelLogin, "Cancel"},
                                                                           {Action::openBrowser, "Open browser"}}));
  auto omp = *bootstrapCardBody(*test::english, AgentBrand::omp,
                                BootstrapAuthenticating{LoginAwaitingUser{"https://x", {}, true, "Complete login."}});
  EXPECT_EQ(omp.texts, std::vector<std::string>{"Complete login."});
  EXPECT_TRUE(omp.hint.has_value());
  EXPECT_TRUE(omp.codeField);
}

TEST(BootstrapCardBody, busy_and_final_login_states) {
  struct Case {
    AgentLoginState login;
    std::optional<std::string> busyText;
    std::vector<std::string> texts;
  };
  for (const auto& testCase : std::vector<Case>{
           {LoginStarting{}, "Starting Claude sign-in\u2026", {}},
           {LoginSubmittingCode{}, "Submitting code\u2026", {}},
           {LoginWaitingForAuthorization{}, "Waiting for authorization\u2026",
            {"Finish authorizing in your browser \u2014 this page updates automatically."}},
           {LoginVerifying{}, "Verifying sign-in\u2026", {}},
           {LoginFailed{"denied", 1}, std::nullopt, {"Couldn't sign in to Claude."}},
           {LoginCancelled{}, std::nullopt, {"Sign-in cancelled."}},
           {LoginDisconnected{}, std::nullopt, {"Lost connection to this computer during sign-in."}},
       }) {
    auto body = *bootstrapCardBody(*test::english, AgentBrand::claude, BootstrapAuthenticating{testCase.login});
    EXPECT_EQ(body.status ? std::optional<std::string>(body.status->text) : std::nullopt, testCase.busyText);
    EXPECT_EQ(body.texts, testCase.texts);
  }
}

TEST(BootstrapCardBody, ready_line_names_the_cli_version_and_account) {
  auto body = *bootstrapCardBody(*test::english, AgentBrand::zai, BootstrapReady{"/p", "2.1.3", " dev@example.com "});
  EXPECT_EQ(body.readyLine, "Claude Code ready (v2.1.3) \u2014 dev@example.com");
  auto failed = *bootstrapCardBody(*test::english, AgentBrand::codex, BootstrapFailed{"boom", std::string("cmd")});
  EXPECT_EQ(failed.detailBox, "boom");
  EXPECT_EQ(actionsOf(failed), (std::vector<std::pair<Action, std::string>>{{Action::copyCommand, "Copy command"},
                                                                            {Action::probe, "Try again"}}));
}

TEST(BootstrapCardBody, copy_and_open_take_the_states_own_command_and_address) {
  auto failed = *bootstrapCardBody(*test::english, AgentBrand::claude, BootstrapFailed{"boom",
      std::string(" curl x ")});
  EXPECT_EQ(failed.commandBox, std::nullopt) << "a failure shows no command box";
  EXPECT_EQ(failed.copyCommand, "curl x");
  auto failedWithout = *bootstrapCardBody(*test::english, AgentBrand::claude, BootstrapFailed{"boom",
      std::string("  ")});
  EXPECT_EQ(failedWithout.copyCommand, std::nullopt);
  EXPECT_EQ(actionsOf(failedWithout), (std::vector<std::pair<Action, std::string>>{{Action::probe, "Try again"}}));
  auto missing = *bootstrapCardBody(*test::english, AgentBrand::claude, BootstrapNotInstalled{"cmd", false});
  EXPECT_EQ(missing.copyCommand, "cmd");
  auto awaiting = *bootstrapCardBody(*test::english, AgentBrand::claude,
                                     BootstrapAuthenticating{LoginAwaitingUser{"https://a.test/x", {}, true, {}}});
  EXPECT_EQ(awaiting.loginAddress, "https://a.test/x");
}

TEST(BootstrapOtherLoginProviders, the_picker_lists_every_provider_but_the_main_buttons) {
  std::vector<std::string> piOthers;
  for (const auto& provider : bootstrapOtherLoginProviders(AgentBrand::pi)) piOthers.push_back(provider.id);
  EXPECT_EQ(piOthers.size(), loginProvidersFor(AgentCliTool::pi).size() - 1);
  EXPECT_EQ(piOthers.size(), 5u);
  EXPECT_EQ(std::find(piOthers.begin(), piOthers.end(), "anthropic"), piOthers.end());
  for (const auto& provider : loginProvidersFor(AgentCliTool::pi)) {
    if (provider.id == "anthropic") continue;
    EXPECT_NE(std::find(piOthers.begin(), piOthers.end(), provider.id), piOthers.end()) << provider.id;
  }
  EXPECT_TRUE(bootstrapOtherLoginProviders(AgentBrand::codex).empty());
  EXPECT_TRUE(bootstrapOtherLoginProviders(AgentBrand::zai).empty());
}

TEST(InstallStageLayout, chips_centre_on_one_line_and_wrap_with_their_chevrons) {
  struct Case {
    const char* name;
    std::vector<double> widths;
    double available;
    std::vector<InstallStageLayout::Chip> chips;
    double height;
  };
  // Chips 24 high, chevrons 10 wide, 6 between lines.
  for (const auto& testCase : std::vector<Case>{
           {"all on one centred line", {40, 50, 30}, 200,
            {{30, 0, std::nullopt}, {80, 0, 70.0}, {140, 0, 130.0}}, 24},
           {"the third wraps and keeps its chevron", {40, 50, 30}, 110,
            {{5, 0, std::nullopt}, {55, 0, 45.0}, {45, 30, 35.0}}, 54},
           {"a chip wider than the row stands alone", {40, 300}, 100,
            {{30, 0, std::nullopt}, {10, 30, 0.0}}, 54},
           {"nothing to lay out", {}, 100, {}, 0},
       }) {
    const auto layout = layoutInstallStages(testCase.widths, 24, 10, 6, testCase.available);
    EXPECT_EQ(layout.chips, testCase.chips) << testCase.name;
    EXPECT_EQ(layout.height, testCase.height) << testCase.name;
  }
}

TEST(BootstrapCardVisibility, a_ready_host_shows_no_card_unless_this_card_brought_it_there) {
  BootstrapCardVisibility alreadyReady;
  EXPECT_FALSE(alreadyReady.observe(BootstrapUnknown{}));
  EXPECT_FALSE(alreadyReady.observe(BootstrapProbing{}));
  EXPECT_FALSE(alreadyReady.observe(BootstrapReady{"/p", {}, {}}));

  BootstrapCardVisibility installed;
  installed.observe(BootstrapUnknown{});
  EXPECT_TRUE(installed.observe(BootstrapNotInstalled{"cmd", false}));
  EXPECT_TRUE(installed.observe(BootstrapInstalling{AgentCliInstallStage::install, "cmd"}));
  EXPECT_TRUE(installed.observe(BootstrapReady{"/p", {}, {}}));

  installed.reset();
  EXPECT_FALSE(installed.observe(BootstrapReady{"/p", {}, {}})) << "another brand starts over";
}

}  // namespace
}  // namespace vessa
