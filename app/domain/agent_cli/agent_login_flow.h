#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "domain/agent_cli/agent_cli_profile.h"
#include "domain/agent_cli/agent_cli_tool.h"
#include "domain/agent_cli/agent_login_state.h"

namespace vessa {

struct AgentLoginProvider {
  std::string id;
  std::string label;
  // The provider's sign-in ends with a code or address pasted back.
  bool manualCodeEntry = false;
  bool operator==(const AgentLoginProvider&) const = default;
};

// Pi's and OMP's login providers; none for the other CLIs.
const std::vector<AgentLoginProvider>& loginProvidersFor(AgentCliTool tool);
// "anthropic" for pi and omp; ArgumentError "No provider selection" otherwise.
std::string defaultLoginProviderFor(AgentCliTool tool);

struct LoginUrlCue {
  std::string url;
  std::optional<std::string> userCode;
  bool operator==(const LoginUrlCue&) const = default;
};
struct LoginCodePromptCue {
  bool operator==(const LoginCodePromptCue&) const = default;
};
struct LoginSuccessCue {
  bool operator==(const LoginSuccessCue&) const = default;
};
struct LoginFailureCue {
  std::string message;
  bool operator==(const LoginFailureCue&) const = default;
};
using LoginCue = std::variant<LoginUrlCue, LoginCodePromptCue, LoginSuccessCue, LoginFailureCue>;

// What one line of a CLI's login output means, if anything.
std::optional<LoginCue> parseLoginCue(AgentCliTool tool, std::string_view line);

// Where the vendors' sign-in pages are; configuration like the install sources.
inline constexpr std::string_view kOpenAiDevicePage = "https://auth.openai.com/codex/device";
inline constexpr std::string_view kGoogleOAuthPrefix = "https://accounts.google.com/o/oauth2/auth?";

// One sign-in attempt, fed the CLI's log line by line. Main-loop only.
class AgentLoginFlow {
 public:
  AgentLoginFlow(AgentCliTool tool, std::optional<AgentCliProfile> profile, std::optional<std::string> providerId);

  AgentCliTool tool() const { return tool_; }
  const std::optional<std::string>& providerId() const { return providerId_; }
  const AgentLoginState& state() const { return state_; }

  const AgentLoginState& start();
  const AgentLoginState& onLine(std::string_view line);
  // The status of an `EXIT:` line, or none when the log ended without one.
  const AgentLoginState& onExit(std::optional<int> status);
  const AgentLoginState& onCodeSubmitted();
  const AgentLoginState& onInputClosed();
  const AgentLoginState& onVerificationResult(bool verified);
  const AgentLoginState& cancel();
  // Whether an Enter key press is due (Antigravity's login menu); clears it.
  bool consumePendingEnter();
  // The profile's export statement, none without a profile or an absolute home.
  std::optional<std::string> profileExport() const;

 private:
  bool manualCodeEntry() const;
  void setInstructions(std::string text);

  AgentCliTool tool_;
  std::optional<AgentCliProfile> profile_;
  std::optional<std::string> providerId_;
  AgentLoginState state_ = LoginIdle{};
  bool deviceCodeExpected_ = false;
  std::optional<std::string> pendingAddress_;
  std::optional<std::string> instructions_;
  bool pendingEnter_ = false;
  bool loginMethodPromptSeen_ = false;
};

// Host scripts of a sign-in; `sessionToken` is the login session's
// screen-access token. Every value is quoted; no secret is on a command line.
std::string loginSessionName(AgentCliTool tool);
std::string loginStartScript(AgentCliTool tool, const std::string& cliPath, const std::optional<std::string>& profileExport,
                             const std::optional<std::string>& providerId);
// The start script's standard input: the session token, read into a 0600
// file in the 0700 login directory before the session starts.
std::string loginStartInput(const std::string& sessionToken);
std::string loginLogFollowerCommand(AgentCliTool tool);
// Run with the code and a line feed as standard input.
std::string loginPipeSubmitCommand(AgentCliTool tool);
// Antigravity: the code arrives on standard input and enters the pane
// through a tmux buffer, never as a key argument; then Enter.
std::string antigravityCodeSubmitCommand();
std::string antigravityEnterCommand();
std::string loginCleanupScript(AgentCliTool tool);

}  // namespace vessa
