#include "state/agent_cli/agent_bootstrap.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "state/virtual_display/host_screen_access_tokens.h"
#include "support/agent_cli_stand_ins.h"
#include "support/file_helpers.h"
#include "support/loopback_https_server.h"
#include "support/real_time_run.h"
#include "support/tmux_fixture.h"
#include "agent_cli_host_fixture.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;
using test::StandInCli;

std::string processArguments() {
  std::string output;
  if (FILE* pipe = ::popen("ps -eo args", "r")) {
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
    ::pclose(pipe);
  }
  return output;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// One brand on the stand-in host.
class AgentBootstrapOverSshd : public test::AgentCliHostFixture {
 protected:
  void TearDown() override {
    subscription_.reset();
    AgentCliHostFixture::TearDown();
  }

  std::shared_ptr<AgentBootstrapNotifier> watch(AgentBrand brand) {
    key_ = AgentBrandProfileKey{brand, "h1", ""};
    subscription_.emplace(real_->listen(agentBootstrapProvider(key_), [this](const auto&, const auto& next) {
      seen_.push_back(*next);
    }));
    return real_->read(agentBootstrapProvider(key_).notifier());
  }
  const AgentBootstrapState& state() { return *real_->read(agentBootstrapProvider(key_)); }
  template <class S>
  const S& waitFor(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const bool reached = test::runUntilRealTime(loop(), clock(), [&] { return std::holds_alternative<S>(state()); }, limit);
    EXPECT_TRUE(reached) << "state index " << state().index();
    if (!reached) throw std::runtime_error("state not reached");
    return std::get<S>(state());
  }
  template <class L>
  const L& waitForLogin(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    auto holds = [&] {
      const auto* authenticating = std::get_if<BootstrapAuthenticating>(&state());
      return authenticating && std::holds_alternative<L>(authenticating->loginState);
    };
    const bool reached = test::runUntilRealTime(loop(), clock(), holds, limit);
    EXPECT_TRUE(reached) << "state index " << state().index();
    if (!reached) throw std::runtime_error("login state not reached");
    return std::get<L>(std::get<BootstrapAuthenticating>(state()).loginState);
  }
  // The address is shown once its device code is (they may come in
  // separate lines).
  LoginAwaitingUser waitForDeviceCode() {
    auto codeShown = [&] {
      const auto* authenticating = std::get_if<BootstrapAuthenticating>(&state());
      const auto* awaiting = authenticating ? std::get_if<LoginAwaitingUser>(&authenticating->loginState) : nullptr;
      return awaiting && awaiting->userCode.has_value();
    };
    const bool reached = test::runUntilRealTime(loop(), clock(), codeShown);
    EXPECT_TRUE(reached) << "state index " << state().index();
    if (!reached) throw std::runtime_error("device code not shown");
    return std::get<LoginAwaitingUser>(std::get<BootstrapAuthenticating>(state()).loginState);
  }
  bool sawLogin(const AgentLoginState& wanted) const {
    for (const auto& seen : seen_) {
      const auto* authenticating = std::get_if<BootstrapAuthenticating>(&seen);
      if (authenticating && authenticating->loginState == wanted) return true;
    }
    return false;
  }
  // The host's login session and files are gone (the cleanup runs after
  // the state has settled).
  void expectLoginRemoved(const std::string& tool) {
    const auto login = home() / ".vessalink/login";
    auto removed = [&] {
      return !tmux_.hasSession("vessalink-login-" + tool) && !fs::exists(login / (tool + ".log")) &&
             !fs::exists(login / (tool + ".fifo")) && !fs::exists(login / (tool + ".token"));
    };
    EXPECT_TRUE(test::runUntilRealTime(loop(), clock(), removed, std::chrono::seconds(15)));
  }
  std::string sessionToken(const std::string& tool) {
    return real_->read(hostScreenAccessTokenRegistryProvider)->tokenFor("h1", "vessalink-login-" + tool).value_or("");
  }

  AgentBrandProfileKey key_;
  std::optional<ProviderSubscription> subscription_;
  std::vector<AgentBootstrapState> seen_;
};

TEST_F(AgentBootstrapOverSshd, claude_installs_after_confirmation_then_signs_in_with_a_pasted_code) {
  auto notifier = watch(AgentBrand::claude);
  notifier->reconcile();
  const auto notInstalled = waitFor<BootstrapNotInstalled>();
  EXPECT_NE(notInstalled.installCommand.find(https_->url("/install.sh")), std::string::npos);
  EXPECT_FALSE(fs::exists(home() / ".local/bin/claude")) << "nothing is installed before the user asks";

  notifier->install();
  const auto needsLogin = waitFor<BootstrapNeedsLogin>(std::chrono::seconds(60));
  EXPECT_EQ(needsLogin.path, (home() / ".local/bin/claude").string());
  EXPECT_EQ(needsLogin.version, "2.1.3 (Claude Code)");
  std::vector<AgentCliInstallStage> stages;
  for (const auto& seen : seen_) {
    if (const auto* installing = std::get_if<BootstrapInstalling>(&seen)) stages.push_back(installing->stage);
  }
  EXPECT_EQ(stages, (std::vector<AgentCliInstallStage>{AgentCliInstallStage::preflight, AgentCliInstallStage::install,
                                                       AgentCliInstallStage::verify}));

  notifier->startLogin();
  const auto awaiting = waitForLogin<LoginAwaitingUser>();
  EXPECT_EQ(awaiting.url, "https://claude.example.test/oauth/authorize?code=true&state=s1");
  EXPECT_TRUE(awaiting.manualCodeEntry);
  const auto token = sessionToken("claude");
  ASSERT_FALSE(token.empty());
  EXPECT_EQ(processArguments().find(token), std::string::npos) << "the session token is never an argument";

  const std::string code = "code-5f3a9c";
  notifier->submitCode(code);
  EXPECT_EQ(processArguments().find(code), std::string::npos);
  const auto ready = waitFor<BootstrapReady>();
  EXPECT_EQ(ready.email, "dev@example.com");
  EXPECT_EQ(ready.version, "2.1.3 (Claude Code)");
  // The code's input closing and the login command's end reach the app in
  // either order: it waits for the authorization or verifies at once.
  EXPECT_TRUE(sawLogin(LoginWaitingForAuthorization{}) || sawLogin(LoginVerifying{}));
  EXPECT_EQ(test::readWholeFile(home() / ".stand-in/claude.input"), code + "\n");
  expectLoginRemoved("claude");
}

TEST_F(AgentBootstrapOverSshd, codex_shows_its_device_code_and_cancel_returns_to_sign_in) {
  test::installStandIn(home(), StandInCli::codex);
  auto notifier = watch(AgentBrand::codex);
  notifier->reconcile();
  const auto needsLogin = waitFor<BootstrapNeedsLogin>();

  notifier->startLogin();
  const auto awaiting = waitForDeviceCode();
  EXPECT_EQ(awaiting.url, "https://auth.example.test/codex/device");
  EXPECT_EQ(awaiting.userCode, "ABCD-EFGHI");
  EXPECT_FALSE(awaiting.manualCodeEntry);

  notifier->cancelLogin();
  EXPECT_EQ(state(), AgentBootstrapState(needsLogin));
  expectLoginRemoved("codex");
  EXPECT_EQ(state(), AgentBootstrapState(needsLogin)) << "the ended stream changes nothing";
}

TEST_F(AgentBootstrapOverSshd, a_window_title_split_between_reads_is_removed_before_the_address_is_read) {
  test::installStandIn(home(), StandInCli::codex);
  test::setStandInMode(home(), "codex.login", "styled");
  auto notifier = watch(AgentBrand::codex);
  notifier->reconcile();
  const auto needsLogin = waitFor<BootstrapNeedsLogin>();

  notifier->startLogin();
  const auto awaiting = waitForDeviceCode();
  EXPECT_EQ(awaiting.url, "https://auth.example.test/codex/device") << "the title's address is not the sign-in one";
  EXPECT_EQ(awaiting.userCode, "ABCD-EFGHI");
  for (const auto& seen : seen_) {
    const auto* authenticating = std::get_if<BootstrapAuthenticating>(&seen);
    const auto* shown = authenticating ? std::get_if<LoginAwaitingUser>(&authenticating->loginState) : nullptr;
    if (shown) EXPECT_EQ(shown->url.find("title.example.test"), std::string::npos);
  }

  notifier->cancelLogin();
  EXPECT_EQ(state(), AgentBootstrapState(needsLogin));
  expectLoginRemoved("codex");
}

TEST_F(AgentBootstrapOverSshd, antigravity_gets_one_enter_at_its_menu_and_the_code_through_a_buffer) {
  test::installStandIn(home(), StandInCli::agy);
  auto notifier = watch(AgentBrand::antigravity);
  notifier->reconcile();
  waitFor<BootstrapNeedsLogin>();

  notifier->startLogin();
  const auto awaiting = waitForLogin<LoginAwaitingUser>();
  EXPECT_EQ(awaiting.url, "https://accounts.google.com/o/oauth2/auth?client_id=abc&scope=openid&state=s2&redirect_uri=urn");
  EXPECT_TRUE(awaiting.manualCodeEntry);

  const std::string code = "4/0AgyCode";
  notifier->submitCode(code);
  waitFor<BootstrapReady>();
  EXPECT_EQ(linesOf(test::readWholeFile(home() / ".stand-in/agy.input")), (std::vector<std::string>{"", code}))
      << "one Enter at the menu, then the code";
  EXPECT_TRUE(tmux_.bufferNames().empty()) << "the pasted buffer is deleted";
  expectLoginRemoved("agy");
}

TEST_F(AgentBootstrapOverSshd, a_silent_cli_fails_after_the_start_timeout) {
  test::installStandIn(home(), StandInCli::claude);
  test::setStandInMode(home(), "claude.login", "silent");
  auto notifier = watch(AgentBrand::claude);
  notifier->reconcile();
  const auto needsLogin = waitFor<BootstrapNeedsLogin>();

  notifier->startLogin();
  waitForLogin<LoginStarting>();
  const auto failed = waitFor<BootstrapSignInFailed>(std::chrono::seconds(40));
  EXPECT_EQ(failed, (BootstrapSignInFailed{needsLogin.path, needsLogin.version,
                                           "Couldn't reach the host. Check connection and try again.", std::nullopt}));
  expectLoginRemoved("claude");
}

TEST_F(AgentBootstrapOverSshd, a_failing_login_shows_its_line_and_a_later_quiet_probe_keeps_it) {
  test::installStandIn(home(), StandInCli::claude);
  test::setStandInMode(home(), "claude.login", "fail");
  auto notifier = watch(AgentBrand::claude);
  notifier->reconcile();
  waitFor<BootstrapNeedsLogin>();

  notifier->startLogin();
  const auto failed = waitFor<BootstrapSignInFailed>();
  EXPECT_EQ(failed.reason, "Sign-in failed on the host. Try again.");
  EXPECT_EQ(failed.detail, "OAuth error: access denied");
  expectLoginRemoved("claude");

  notifier->reconcile();
  test::runUntilRealTime(loop(), clock(), [] { return false; }, std::chrono::seconds(2));
  EXPECT_EQ(state(), AgentBootstrapState(failed));
}

}  // namespace
}  // namespace vessa
