/*
 * Tests the functions that turn the option values of agent command lines into labels for the user.
 * One table runs the single-value functions in English, row by row; the other tests cover the
 * Codex label built from two values and labels in German. The functions take the localizations as
 * an argument, so the tests share no state and can run in any order.
 */
#include "state/chat/cli_option_labels.h"

#include <gtest/gtest.h>

#include <functional>

#include "l10n/gen/app_localizations.h"

namespace vessa {
namespace {

using LabelFunction = std::function<std::string(const AppLocalizations&, std::string_view)>;

// The function name is there only for the failure message, as a stored callable can't tell which
// function it wraps.
struct LabelCase {
  const char* function;
  LabelFunction label;
  std::string value;
  std::string expected;
};

TEST(CliOptionLabels, english_labels_by_value) {
  const auto english = lookupAppLocalizations(AppLocale{"en"});
  // Wrapping the functions in one type lets a single table hold them all.
  const LabelFunction claude = claudePermissionLabel, sandbox = codexSandboxLabel, approval = codexApprovalLabel,
                      grok = grokPermissionLabel, profile = grokSandboxProfileLabel, grokSandbox = grokSandboxLabel,
                      omp = ompPermissionLabel, antigravity = antigravityPermissionLabel;
  // The same value can read differently by agent: "default" is "Manual" for Claude, "Default" for
  // Grok and "CLI default" for Antigravity. Spaces around a value are dropped, so "  plan " gives
  // "Plan" and a lone space counts as unset. Unknown values differ too: Claude shows "auto-edit"
  // as it is, omp falls back to "Permissions", and Antigravity splits "ask-everyTime" at the
  // hyphen and the capital into "Ask Every Time".
  const std::vector<LabelCase> cases = {
      {"claude", claude, "auto", "Auto mode"},
      {"claude", claude, "acceptEdits", "Accept edits"},
      {"claude", claude, "  plan ", "Plan"},
      {"claude", claude, "dontAsk", "Don't ask"},
      {"claude", claude, "default", "Manual"},
      {"claude", claude, "manual", "Manual"},
      {"claude", claude, "bypassPermissions", "Bypass"},
      {"claude", claude, " ", "CLI default"},
      {"claude", claude, "auto-edit", "auto-edit"},
      {"sandbox", sandbox, "", "Workspace"},
      {"sandbox", sandbox, "workspace-write", "Workspace"},
      {"sandbox", sandbox, "read-only", "Read only"},
      {"sandbox", sandbox, "danger-full-access", "Full access"},
      {"sandbox", sandbox, " custom ", "custom"},
      {"approval", approval, "", ""},
      {"approval", approval, "on-request", "On request"},
      {"approval", approval, "on-failure", "On failure"},
      {"approval", approval, "never", "Never ask"},
      {"approval", approval, "untrusted", "Untrusted"},
      {"grok", grok, "default", "Default"},
      {"grok", grok, "auto", "Auto"},
      {"grok", grok, "bypassPermissions", "Always approve"},
      {"grok", grok, "", ""},
      {"grok", grok, "plan", "Plan"},
      {"profile", profile, "off", "Off"},
      {"profile", profile, "", "Off"},
      {"profile", profile, "devbox", "Devbox"},
      {"profile", profile, "strict", "Strict"},
      {"grok_sandbox", grokSandbox, "off", ""},
      {"grok_sandbox", grokSandbox, "workspace", "Workspace sandbox"},
      {"grok_sandbox", grokSandbox, "read-only", "Read only sandbox"},
      {"omp", omp, "always-ask", "Always ask"},
      {"omp", omp, "write", "Approve writes"},
      {"omp", omp, "yolo", "YOLO"},
      {"omp", omp, "other", "Permissions"},
      {"antigravity", antigravity, "", "CLI default"},
      {"antigravity", antigravity, "default", "CLI default"},
      {"antigravity", antigravity, "accept-edits", "Accept edits"},
      {"antigravity", antigravity, "plan", "Plan"},
      {"antigravity", antigravity, "skip-permissions", "Bypass"},
      {"antigravity", antigravity, "ask-everyTime", "Ask Every Time"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.label(*english, c.value), c.expected) << c.function << " " << c.value;
}

TEST(CliOptionLabels, codex_permission_joins_sandbox_and_approval) {
  const auto english = lookupAppLocalizations(AppLocale{"en"});
  // The middle dot stands only between two labels that both have text, so an empty approval below
  // leaves no trailing separator.
  EXPECT_EQ(codexPermissionLabel(*english, "read-only", "on-request"), "Read only \u00b7 On request");
  EXPECT_EQ(codexPermissionLabel(*english, "danger-full-access", ""), "Full access");
  // An empty sandbox still has a label, "Workspace", so the approval never stands alone here.
  EXPECT_EQ(codexPermissionLabel(*english, "", "never"), "Workspace \u00b7 Never ask");
}

TEST(CliOptionLabels, labels_follow_the_locale) {
  const auto german = lookupAppLocalizations(AppLocale{"de"});
  // The expected text comes from the localizations themselves, so rewording a translation doesn't
  // break the test.
  EXPECT_EQ(claudePermissionLabel(*german, "plan"), std::string(german->chatPlan()));
  // The workspace word is translated first and then placed into the translated sandbox phrase.
  EXPECT_EQ(grokSandboxLabel(*german, "workspace"), german->commonSandbox(std::string(german->chatWorkspace())));
}

}  // namespace
}  // namespace vessa
