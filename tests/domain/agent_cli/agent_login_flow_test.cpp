#include "domain/agent_cli/agent_login_flow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/errors.h"

namespace vessa {
namespace {

struct CueCase {
  const char* name;
  AgentCliTool tool;
  std::string line;
  std::optional<LoginCue> expected;
};

class LoginCueParse : public ::testing::TestWithParam<CueCase> {};

TEST_P(LoginCueParse, reads_what_the_line_means) {
  EXPECT_EQ(parseLoginCue(GetParam().tool, GetParam().line), GetParam().expected);
}

using Tool = AgentCliTool;

INSTANTIATE_TEST_SUITE_P(
    Cases, LoginCueParse,
    ::testing::Values(
        CueCase{"pi_auth_url", Tool::pi, "AUTH_URL  https://pi.test/a?b ", LoginUrlCue{"https://pi.test/a?b", std::nullopt}},
        CueCase{"pi_device_code", Tool::pi, "DEVICE_CODE https://gh.test/device WDJB-MJHT",
                LoginUrlCue{"https://gh.test/device", "WDJB-MJHT"}},
        CueCase{"pi_device_code_malformed_falls_through", Tool::pi, "DEVICE_CODE https://gh.test/device",
                LoginUrlCue{"https://gh.test/device", std::nullopt}},
        CueCase{"pi_prompt", Tool::pi, "PROMPT text Paste the code", LoginCodePromptCue{}},
        CueCase{"pi_ok", Tool::pi, "LOGIN_OK oauth", LoginSuccessCue{}},
        CueCase{"pi_error", Tool::pi, "LOGIN_ERROR  token exchange broke ", LoginFailureCue{"token exchange broke"}},
        CueCase{"pi_instructions_are_no_cue", Tool::pi, "INSTRUCTIONS failed pages are fine", std::nullopt},
        CueCase{"failure_word", Tool::codex, "  Error: device code expired  ", LoginFailureCue{"Error: device code expired"}},
        CueCase{"failure_needs_a_whole_word", Tool::codex, "errors.log rotated", std::nullopt},
        CueCase{"success_words", Tool::claude, "Login successful.", LoginSuccessCue{}},
        CueCase{"omp_credentials_saved", Tool::omp, "Credentials saved to disk", LoginSuccessCue{}},
        CueCase{"logged_in", Tool::grok, "You are now logged in as dev", LoginSuccessCue{}},
        CueCase{"not_logged_in_is_no_success", Tool::grok, "Not logged in yet", std::nullopt},
        CueCase{"agy_google_account", Tool::antigravity, "Signed in (Google dev@example.com)", LoginSuccessCue{}},
        CueCase{"claude_paste_prompt", Tool::claude, "   Paste code here if prompted >", LoginCodePromptCue{}},
        CueCase{"omp_paste_prompt", Tool::omp, "Paste the authorization code:", LoginCodePromptCue{}},
        CueCase{"omp_device_code", Tool::omp, "Enter code: ABCD-1234",
                LoginUrlCue{std::string(kOpenAiDevicePage), "ABCD-1234"}},
        CueCase{"address_loses_trailing_punctuation", Tool::claude, "Visit https://x.test/auth?a=1).",
                LoginUrlCue{"https://x.test/auth?a=1", std::nullopt}},
        CueCase{"grok_user_code_from_the_query", Tool::grok, "Open https://x.test/device?user_code=WXYZ-1234&x=1",
                LoginUrlCue{"https://x.test/device?user_code=WXYZ-1234&x=1", "WXYZ-1234"}},
        CueCase{"other_tools_take_no_user_code", Tool::codex, "https://x.test/device?user_code=WXYZ-1234",
                LoginUrlCue{"https://x.test/device?user_code=WXYZ-1234", std::nullopt}},
        CueCase{"plain_text", Tool::claude, "Opening browser", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

AgentLoginFlow started(Tool tool, std::optional<std::string> provider = std::nullopt) {
  AgentLoginFlow flow(tool, std::nullopt, std::move(provider));
  flow.start();
  return flow;
}

AgentLoginState feed(AgentLoginFlow& flow, const std::vector<std::string>& lines) {
  for (const auto& line : lines) flow.onLine(line);
  return flow.state();
}

TEST(LoginFlow, codex_shows_the_address_then_the_device_code_once) {
  auto flow = started(Tool::codex);
  EXPECT_EQ(feed(flow, {"   https://auth.test/codex/device"}),
            AgentLoginState(LoginAwaitingUser{"https://auth.test/codex/device", std::nullopt, false, std::nullopt}));
  EXPECT_EQ(feed(flow, {"2. Enter this one-time code (expires in 15 minutes)", "   ABCD-EFGHI"}),
            AgentLoginState(LoginAwaitingUser{"https://auth.test/codex/device", "ABCD-EFGHI", false, std::nullopt}));
  auto before = flow.state();
  EXPECT_EQ(feed(flow, {"   ABCD-EFGHI", "WXYZ-QRSTU"}), before) << "only the expected line sets the code";
}

TEST(LoginFlow, claude_offers_the_paste_field_and_moves_through_submission) {
  auto flow = started(Tool::claude);
  auto awaiting = feed(flow, {"https://claude.test/oauth?x=1", "Paste code here if prompted >"});
  EXPECT_EQ(awaiting, AgentLoginState(LoginAwaitingUser{"https://claude.test/oauth?x=1", std::nullopt, true, std::nullopt}));
  EXPECT_EQ(flow.onCodeSubmitted(), AgentLoginState(LoginSubmittingCode{}));
  EXPECT_EQ(flow.onInputClosed(), AgentLoginState(LoginWaitingForAuthorization{}));
  EXPECT_EQ(flow.onExit(0), AgentLoginState(LoginVerifying{}));
  EXPECT_EQ(flow.onExit(0), AgentLoginState(LoginVerifying{}));
  EXPECT_EQ(flow.onVerificationResult(true), AgentLoginState(LoginReady{}));
  EXPECT_EQ(feed(flow, {"Error: late"}), AgentLoginState(LoginReady{})) << "a final state ignores lines";
}

TEST(LoginFlow, a_code_without_a_paste_field_is_not_submitted) {
  auto flow = started(Tool::codex);
  feed(flow, {"https://auth.test/codex/device"});
  EXPECT_TRUE(std::holds_alternative<LoginAwaitingUser>(flow.onCodeSubmitted()));
  EXPECT_TRUE(std::holds_alternative<LoginAwaitingUser>(flow.onInputClosed()));
}

TEST(LoginFlow, antigravity_presses_enter_once_and_joins_the_address_over_pane_lines) {
  auto flow = started(Tool::antigravity);
  feed(flow, {"Select login method", "> Sign in with Google"});
  EXPECT_TRUE(flow.consumePendingEnter());
  EXPECT_FALSE(flow.consumePendingEnter());
  feed(flow, {"Select login method"});
  EXPECT_FALSE(flow.consumePendingEnter()) << "the menu is answered once";
  EXPECT_EQ(feed(flow, {"  https://accounts.google.com/o/oauth2/auth?client_id=abc", "&scope=openid", "&state=s"}),
            AgentLoginState(LoginStarting{}));
  const AgentLoginState awaiting = LoginAwaitingUser{
      "https://accounts.google.com/o/oauth2/auth?client_id=abc&scope=openid&state=s", std::nullopt, true, std::nullopt};
  EXPECT_EQ(feed(flow, {"\u2500\u2500\u2500\u2500\u2500"}), awaiting);
  EXPECT_EQ(feed(flow, {"An error occurred while opening the browser"}), awaiting) << "agy never fails on a word";
  EXPECT_EQ(feed(flow, {"Signed in (Google dev@example.com)"}), AgentLoginState(LoginVerifying{}));
}

TEST(LoginFlow, pi_code_field_follows_its_provider_and_prompts) {
  auto chatgpt = started(Tool::pi, "openai-codex");
  EXPECT_EQ(feed(chatgpt, {"AUTH_URL https://auth.test/x", "INSTRUCTIONS Approve in the browser"}),
            AgentLoginState(LoginAwaitingUser{"https://auth.test/x", std::nullopt, false, "Approve in the browser"}));
  EXPECT_EQ(feed(chatgpt, {"PROMPT text Paste the redirect"}),
            AgentLoginState(LoginAwaitingUser{"https://auth.test/x", std::nullopt, true, "Approve in the browser"}));

  auto anthropic = started(Tool::pi, "anthropic");
  EXPECT_TRUE(std::get<LoginAwaitingUser>(feed(anthropic, {"AUTH_URL https://auth.test/y"})).manualCodeEntry);

  auto early = started(Tool::pi, "anthropic");
  EXPECT_EQ(feed(early, {"PROMPT text Paste"}),
            AgentLoginState(LoginFailed{"Login requested input before providing an authorization URL.", std::nullopt}));
}

TEST(LoginFlow, omp_instructions_reach_the_waiting_state) {
  auto flow = started(Tool::omp, "openai-codex-device");
  feed(flow, {"Enter code: ABCD-1234"});
  EXPECT_EQ(feed(flow, {"Complete login in your browser.  "}),
            AgentLoginState(LoginAwaitingUser{std::string(kOpenAiDevicePage), "ABCD-1234", false,
                                              "Complete login in your browser."}));
}

TEST(LoginFlow, exits_cancels_and_failures) {
  auto failing = started(Tool::claude);
  feed(failing, {"https://claude.test/oauth"});
  EXPECT_EQ(failing.onExit(3), AgentLoginState(LoginFailed{"Login command exited with code 3", 3}));
  EXPECT_EQ(failing.cancel(), AgentLoginState(LoginFailed{"Login command exited with code 3", 3}));

  auto lost = started(Tool::codex);
  EXPECT_EQ(lost.onExit(std::nullopt), AgentLoginState(LoginDisconnected{}));
  EXPECT_EQ(feed(lost, {"Login successful"}), AgentLoginState(LoginDisconnected{}));

  auto cancelled = started(Tool::grok);
  EXPECT_EQ(cancelled.cancel(), AgentLoginState(LoginCancelled{}));

  auto refused = started(Tool::codex);
  EXPECT_EQ(feed(refused, {"Access denied by policy"}), AgentLoginState(LoginFailed{"Access denied by policy", std::nullopt}));

  auto unverified = started(Tool::codex);
  unverified.onExit(0);
  EXPECT_EQ(unverified.onVerificationResult(false),
            AgentLoginState(LoginFailed{"Authentication verification failed", std::nullopt}));
}

TEST(LoginProviders, list_pi_and_omp_and_default_to_anthropic) {
  EXPECT_EQ(loginProvidersFor(Tool::pi).size(), 6u);
  EXPECT_EQ(loginProvidersFor(Tool::omp).size(), 8u);
  EXPECT_TRUE(loginProvidersFor(Tool::codex).empty());
  EXPECT_EQ(defaultLoginProviderFor(Tool::omp), "anthropic");
  EXPECT_THROW(defaultLoginProviderFor(Tool::claude), ArgumentError);
}

TEST(LoginScripts, keep_secrets_off_command_lines) {
  auto start = loginStartScript(Tool::claude, "/home/u/it's/claude", std::nullopt, std::nullopt);
  EXPECT_NE(start.find("(umask 077 && cat >\"$D/claude.token\")"), std::string::npos) << start;
  EXPECT_NE(start.find("VESSALINK_SESSION_TOKEN=$(cat"), std::string::npos);
  EXPECT_NE(start.find("mkfifo -m 600 \"$D/claude.fifo\""), std::string::npos);
  EXPECT_EQ(loginStartInput("tok-1"), "tok-1\n");
  auto submit = antigravityCodeSubmitCommand();
  EXPECT_NE(submit.find("tmux load-buffer -b vessalink-login-code - && tmux paste-buffer -d"), std::string::npos);
  EXPECT_EQ(submit.find("send-keys -t 'vessalink-login-agy' -l"), std::string::npos);
  EXPECT_EQ(loginPipeSubmitCommand(Tool::claude), "cat >\"$HOME/.vessalink/login/claude.fifo\"");
  auto cleanup = loginCleanupScript(Tool::codex);
  EXPECT_NE(cleanup.find("tmux kill-session -t 'vessalink-login-codex'"), std::string::npos);
  EXPECT_NE(cleanup.find("\"$D/codex.token\""), std::string::npos);
}

}  // namespace
}  // namespace vessa
