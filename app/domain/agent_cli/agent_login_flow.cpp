#include "domain/agent_cli/agent_login_flow.h"

#include "core/text/ascii_text.h"
#include "core/base/errors.h"
#include "core/text/regex.h"
#include "core/io/shell_quote.h"
#include "core/text/text_trim.h"
#include "domain/agent_cli/agent_path_prefix.h"

namespace vessa {

const std::vector<AgentLoginProvider>& loginProvidersFor(AgentCliTool tool) {
  static const std::vector<AgentLoginProvider> pi{
      {"anthropic", "Claude (Pro/Max)", true},   {"openai-codex", "ChatGPT (Plus/Pro)", false},
      {"github-copilot", "GitHub Copilot", false}, {"kimi-coding", "Kimi Code", true},
      {"openrouter", "OpenRouter", true},         {"xai", "xAI / Grok", true}};
  static const std::vector<AgentLoginProvider> omp{
      {"anthropic", "Claude (Pro/Max)", true},
      {"openai-codex-device", "ChatGPT (Plus/Pro)", false},
      {"github-copilot", "GitHub Copilot", false},
      {"google-antigravity", "Antigravity (Google)", true},
      {"zai-coding-plan", "Z.AI (GLM Coding Plan)", true},
      {"kimi-code", "Kimi Code", true},
      {"openrouter", "OpenRouter", true},
      {"xai-oauth", "xAI Grok", true}};
  static const std::vector<AgentLoginProvider> none;
  if (tool == AgentCliTool::pi) return pi;
  if (tool == AgentCliTool::omp) return omp;
  return none;
}

std::string defaultLoginProviderFor(AgentCliTool tool) {
  if (tool == AgentCliTool::pi || tool == AgentCliTool::omp) return "anthropic";
  throw ArgumentError("tool: No provider selection");
}

namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::optional<std::string> queryParameter(std::string_view url, std::string_view name) {
  auto query = url.find('?');
  if (query == std::string_view::npos) return std::nullopt;
  auto rest = url.substr(query + 1);
  if (auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  while (!rest.empty()) {
    auto amp = rest.find('&');
    auto pair = rest.substr(0, amp);
    auto equals = pair.find('=');
    if (pair.substr(0, equals) == name && equals != std::string_view::npos) {
      auto value = pair.substr(equals + 1);
      if (value.empty()) return std::nullopt;
      return std::string(value);
    }
    if (amp == std::string_view::npos) break;
    rest = rest.substr(amp + 1);
  }
  return std::nullopt;
}

std::optional<LoginCue> piCue(std::string_view line) {
  static const Regex deviceCode(R"(^DEVICE_CODE (\S+) (\S+)$)");
  if (line.starts_with("AUTH_URL ")) return LoginUrlCue{std::string(trimWhiteSpace(line.substr(9))), std::nullopt};
  if (line.starts_with("DEVICE_CODE ")) {
    if (auto found = deviceCode.match(line)) {
      return LoginUrlCue{std::string(*found->group(1)), std::string(*found->group(2))};
    }
    return std::nullopt;
  }
  if (line.starts_with("PROMPT ")) return LoginCodePromptCue{};
  if (line.starts_with("LOGIN_OK")) return LoginSuccessCue{};
  if (line.starts_with("LOGIN_ERROR ")) return LoginFailureCue{std::string(trimWhiteSpace(line.substr(12)))};
  return std::nullopt;
}

}  // namespace

std::optional<LoginCue> parseLoginCue(AgentCliTool tool, std::string_view line) {
  static const Regex failureWord(R"(\b(error|failed|failure|denied|expired|rejected)\b)", {.caseInsensitive = true});
  static const Regex googleAccount(R"(\(Google [^)]+\))", {.caseInsensitive = true});
  static const Regex ompCode(R"(Enter code:\s*([A-Z0-9]+-[A-Z0-9]+))");
  static const Regex address(R"(https://[^\s]+)");
  if (tool == AgentCliTool::pi) {
    if (line.starts_with("INSTRUCTIONS ") || line.starts_with("PROGRESS ")) return std::nullopt;
    if (auto cue = piCue(line)) return cue;
  }
  if (failureWord.test(line)) return LoginFailureCue{std::string(trimWhiteSpace(line))};
  const auto lowered = lowerCaseAscii(line);
  if (contains(lowered, "login successful")) return LoginSuccessCue{};
  if (tool == AgentCliTool::omp && contains(lowered, "credentials saved")) return LoginSuccessCue{};
  if (contains(lowered, "logged in") && !contains(lowered, "not logged in")) return LoginSuccessCue{};
  if (tool == AgentCliTool::antigravity && googleAccount.test(line)) return LoginSuccessCue{};
  const auto unindented = trimLeadingWhiteSpace(line);
  if (tool == AgentCliTool::claude && unindented.starts_with("Paste code here")) return LoginCodePromptCue{};
  if (tool == AgentCliTool::omp) {
    if (unindented.starts_with("Paste the authorization code")) return LoginCodePromptCue{};
    if (auto found = ompCode.match(line)) return LoginUrlCue{std::string(kOpenAiDevicePage), std::string(*found->group(1))};
  }
  if (auto found = address.match(line)) {
    auto url = found->text();
    while (!url.empty() && std::string_view("),.;").find(url.back()) != std::string_view::npos) url.remove_suffix(1);
    std::optional<std::string> userCode;
    if (tool == AgentCliTool::grok) userCode = queryParameter(url, "user_code");
    return LoginUrlCue{std::string(url), userCode};
  }
  return std::nullopt;
}

AgentLoginFlow::AgentLoginFlow(AgentCliTool tool, std::optional<AgentCliProfile> profile,
                               std::optional<std::string> providerId)
    : tool_(tool), profile_(std::move(profile)), providerId_(std::move(providerId)) {}

const AgentLoginState& AgentLoginFlow::start() {
  if (std::holds_alternative<LoginIdle>(state_)) state_ = LoginStarting{};
  return state_;
}

bool AgentLoginFlow::manualCodeEntry() const {
  if (tool_ == AgentCliTool::claude || tool_ == AgentCliTool::antigravity) return true;
  if (tool_ == AgentCliTool::pi || tool_ == AgentCliTool::omp) {
    for (const auto& provider : loginProvidersFor(tool_)) {
      if (provider.id == providerId_) return provider.manualCodeEntry;
    }
  }
  return false;
}

void AgentLoginFlow::setInstructions(std::string text) {
  instructions_ = std::move(text);
  if (auto* awaiting = std::get_if<LoginAwaitingUser>(&state_)) awaiting->instructions = instructions_;
}

const AgentLoginState& AgentLoginFlow::onLine(std::string_view line) {
  static const Regex deviceCode(R"(\b[A-Z0-9]{4}-[A-Z0-9]{5,6}\b)", {.unicodeProperties = false});
  if (isFinalLoginState(state_)) return state_;
  const auto trimmed = trimWhiteSpace(line);
  if (tool_ == AgentCliTool::antigravity) {
    if (!loginMethodPromptSeen_ && contains(line, "Select login method")) {
      loginMethodPromptSeen_ = true;
      pendingEnter_ = true;
    }
    if (pendingAddress_) {
      const bool rule = !trimmed.empty() && [&] {
        for (std::string_view rest = trimmed; !rest.empty(); rest.remove_prefix(3)) {
          if (!rest.starts_with("\u2500")) return false;
        }
        return true;
      }();
      if (!trimmed.empty() && !rule) {
        *pendingAddress_ += trimmed;
        return state_;
      }
      auto url = std::move(*pendingAddress_);
      pendingAddress_.reset();
      const auto* awaiting = std::get_if<LoginAwaitingUser>(&state_);
      if (!awaiting || awaiting->url != url) state_ = LoginAwaitingUser{url, std::nullopt, true, std::nullopt};
      return state_;
    }
    if (trimmed.starts_with(kGoogleOAuthPrefix)) {
      pendingAddress_ = std::string(trimmed);
      return state_;
    }
  }
  if (tool_ == AgentCliTool::omp && line.starts_with("Complete login in your browser.")) {
    setInstructions(std::string(trimmed));
    return state_;
  }
  if (tool_ == AgentCliTool::pi && line.starts_with("INSTRUCTIONS ")) {
    setInstructions(std::string(trimWhiteSpace(line.substr(13))));
    return state_;
  }
  if (tool_ == AgentCliTool::codex && contains(lowerCaseAscii(line), "enter this one-time code")) {
    deviceCodeExpected_ = true;
  }
  auto cue = parseLoginCue(tool_, line);
  if (!cue) {
    auto* awaiting = std::get_if<LoginAwaitingUser>(&state_);
    if (deviceCodeExpected_ && awaiting) {
      if (auto found = deviceCode.match(line)) {
        deviceCodeExpected_ = false;
        if (awaiting->userCode != found->text()) awaiting->userCode = std::string(found->text());
      }
    }
    return state_;
  }
  if (auto* url = std::get_if<LoginUrlCue>(&*cue)) {
    deviceCodeExpected_ = deviceCodeExpected_ && tool_ == AgentCliTool::codex && !url->userCode;
    state_ = LoginAwaitingUser{url->url, url->userCode, manualCodeEntry(), instructions_};
  } else if (std::holds_alternative<LoginCodePromptCue>(*cue)) {
    auto* awaiting = std::get_if<LoginAwaitingUser>(&state_);
    if (!awaiting) {
      if (tool_ == AgentCliTool::pi) state_ = LoginFailed{"Login requested input before providing an authorization URL.", std::nullopt};
    } else {
      awaiting->manualCodeEntry = true;
    }
  } else if (std::holds_alternative<LoginSuccessCue>(*cue)) {
    state_ = LoginVerifying{};
  } else if (auto* failure = std::get_if<LoginFailureCue>(&*cue)) {
    if (tool_ != AgentCliTool::antigravity) state_ = LoginFailed{failure->message, std::nullopt};
  }
  return state_;
}

const AgentLoginState& AgentLoginFlow::onExit(std::optional<int> status) {
  if (isFinalLoginState(state_)) return state_;
  if (!status) {
    state_ = LoginDisconnected{};
  } else if (*status == 0) {
    state_ = LoginVerifying{};
  } else {
    state_ = LoginFailed{"Login command exited with code " + std::to_string(*status), *status};
  }
  return state_;
}

const AgentLoginState& AgentLoginFlow::onCodeSubmitted() {
  auto* awaiting = std::get_if<LoginAwaitingUser>(&state_);
  if (awaiting && awaiting->manualCodeEntry) state_ = LoginSubmittingCode{};
  return state_;
}

const AgentLoginState& AgentLoginFlow::onInputClosed() {
  if (std::holds_alternative<LoginSubmittingCode>(state_)) state_ = LoginWaitingForAuthorization{};
  return state_;
}

const AgentLoginState& AgentLoginFlow::onVerificationResult(bool verified) {
  if (std::holds_alternative<LoginVerifying>(state_)) {
    if (verified) {
      state_ = LoginReady{};
    } else {
      state_ = LoginFailed{"Authentication verification failed", std::nullopt};
    }
  }
  return state_;
}

const AgentLoginState& AgentLoginFlow::cancel() {
  if (!isFinalLoginState(state_)) state_ = LoginCancelled{};
  return state_;
}

bool AgentLoginFlow::consumePendingEnter() {
  const bool pending = pendingEnter_;
  pendingEnter_ = false;
  return pending;
}

std::optional<std::string> AgentLoginFlow::profileExport() const {
  if (!profile_) return std::nullopt;
  return profileExportStatement(*profile_);
}

std::string loginSessionName(AgentCliTool tool) { return "vessalink-login-" + std::string(agentCliToolName(tool)); }

namespace {

std::string loginFile(AgentCliTool tool, std::string_view extension) {
  return "\"$D/" + std::string(agentCliToolName(tool)) + std::string(extension) + "\"";
}

// Unquoted for the inner shell, which expands $HOME.
std::string innerPath(AgentCliTool tool, std::string_view extension) {
  return "\"$HOME/.vessalink/login/" + std::string(agentCliToolName(tool)) + std::string(extension) + "\"";
}

std::string subcommandOf(AgentCliTool tool, const std::optional<std::string>& providerId) {
  switch (tool) {
    case AgentCliTool::claude: return "auth login";
    case AgentCliTool::codex:
    case AgentCliTool::grok: return "login --device-auth";
    case AgentCliTool::omp: return "auth-broker login " + shellQuote(providerId.value_or(""));
    case AgentCliTool::pi:
    case AgentCliTool::antigravity: break;
  }
  return {};
}

constexpr std::string_view kPiLoginScript = R"JS(import readline from "node:readline";
const lines = [];
const waiting = [];
readline.createInterface({ input: process.stdin }).on("line", (line) => {
  const next = waiting.shift();
  if (next) next(line); else lines.push(line);
});
const nextLine = () => (lines.length ? Promise.resolve(lines.shift()) : new Promise((resolve) => waiting.push(resolve)));
const say = (...parts) => process.stdout.write(parts.join(" ") + "\n");
try {
  const { ModelRuntime } = await import(process.env.PI_INDEX);
  const runtime = await ModelRuntime.create();
  const credential = await runtime.login(process.argv[2], "oauth", {
    notify(event) {
      if (event.type === "auth_url") {
        say("AUTH_URL", event.url);
        if (event.instructions) say("INSTRUCTIONS", event.instructions);
      } else if (event.type === "device_code") {
        say("DEVICE_CODE", event.verificationUri, event.userCode);
      } else {
        say("PROGRESS", event.message ?? "");
      }
    },
    async prompt(request) {
      if (request.type === "select") return request.options?.[0]?.id ?? "";
      say("PROMPT", request.type, request.message ?? "");
      return nextLine();
    },
  });
  say("LOGIN_OK", credential?.type ?? "");
  process.exit(0);
} catch (error) {
  say("LOGIN_ERROR", String(error?.message ?? error).split("\n")[0]);
  process.exit(1);
}
)JS";

std::string loginCommand(AgentCliTool tool, const std::string& cliPath, const std::optional<std::string>& profileExport,
                         const std::optional<std::string>& providerId) {
  const auto log = innerPath(tool, ".log");
  if (tool == AgentCliTool::antigravity) {
    // Held until the start script has attached the log to the pane, so the
    // CLI's first lines are not lost.
    return "IFS= read -r vessalink_gate; export SSH_CONNECTION=\"${SSH_CONNECTION:-127.0.0.1 0 127.0.0.1 22}\"; " +
           shellQuote(cliPath) +
           "; status=$?; printf '\\nEXIT:%s\\n' \"$status\"";
  }
  std::string command = profileExport ? *profileExport + "; " : "";
  command += "exec 3<>" + innerPath(tool, ".fifo") + "; ";
  if (tool == AgentCliTool::pi) {
    command += "PI_INDEX=\"$(dirname \"$(readlink -f " + shellQuote(cliPath) +
               ")\")/index.js\"; if [ ! -f \"$PI_INDEX\" ]; then printf '%s\\n' 'LOGIN_ERROR Pi standalone build has "
               "no login SDK; reinstall Pi with npm' >>" + log +
               "; status=1; else PI_INDEX=\"$PI_INDEX\" node \"$HOME/.vessalink/login/pi_login.mjs\" " +
               shellQuote(providerId.value_or("")) + " <&3 >>" + log + " 2>&1; status=$?; fi; printf 'EXIT:%s\\n' \"$status\" >>" + log;
    return command;
  }
  command += shellQuote(cliPath) + " " + subcommandOf(tool, providerId) + " <&3 >>" + log + " 2>&1; printf 'EXIT:%s\\n' $? >>" + log;
  return command;
}

}  // namespace

std::string loginStartScript(AgentCliTool tool, const std::string& cliPath, const std::optional<std::string>& profileExport,
                             const std::optional<std::string>& providerId) {
  const auto session = shellQuote(loginSessionName(tool));
  const auto& prefix = agentPathPrefix();
  // The session reads its token from the file, so it never is an argument.
  const std::string sessionCommand =
      "VESSALINK_SESSION_TOKEN=$(cat " + innerPath(tool, ".token") + "); export VESSALINK_SESSION_TOKEN; " +
      loginCommand(tool, cliPath, profileExport, providerId);
  std::string script = "D=$HOME/.vessalink/login\nmkdir -p \"$D\"\nchmod 700 \"$D\"\n";
  script += prefix + "tmux kill-session -t " + session + " 2>/dev/null || true\n";
  script += "rm -f " + loginFile(tool, ".fifo") + " " + loginFile(tool, ".log") + " " + loginFile(tool, ".token") + "\n";
  script += "(umask 077 && cat >" + loginFile(tool, ".token") + ")\nchmod 600 " + loginFile(tool, ".token") + "\n";
  if (tool != AgentCliTool::antigravity) script += "mkfifo -m 600 " + loginFile(tool, ".fifo") + "\n";
  script += ": >" + loginFile(tool, ".log") + "\nchmod 600 " + loginFile(tool, ".log") + "\n";
  if (tool == AgentCliTool::pi) {
    script += "cat > \"$D/pi_login.mjs\" <<'VESSALINK_EOF'\n" + std::string(kPiLoginScript) + "VESSALINK_EOF\n";
    script += "chmod 600 \"$D/pi_login.mjs\"\n";
  }
  if (tool == AgentCliTool::antigravity) {
    script += prefix + "tmux new-session -d -s " + tmuxFormatQuote(loginSessionName(tool)) + " -x 220 -y 50 " +
              shellQuote("sh -c " + shellQuote(sessionCommand)) + "\n";
    script += prefix + "tmux pipe-pane -t " + session + " -o " +
              shellQuote("cat >> \"$HOME/.vessalink/login/agy.log\"") + "\n";
    script += prefix + "tmux send-keys -t " + session + " Enter\n";
  } else {
    script += prefix + "tmux new-session -d -s " + tmuxFormatQuote(loginSessionName(tool)) + " " +
              shellQuote("sh -c " + shellQuote(sessionCommand)) + "\n";
  }
  return script;
}

std::string loginStartInput(const std::string& sessionToken) { return sessionToken + "\n"; }

std::string loginLogFollowerCommand(AgentCliTool tool) {
  return "D=$HOME/.vessalink/login; tail -F -n +1 " + loginFile(tool, ".log");
}

std::string loginPipeSubmitCommand(AgentCliTool tool) {
  return "cat >\"$HOME/.vessalink/login/" + std::string(agentCliToolName(tool)) + ".fifo\"";
}

std::string antigravityCodeSubmitCommand() {
  const auto session = shellQuote(loginSessionName(AgentCliTool::antigravity));
  return agentPathPrefix() + "tmux load-buffer -b vessalink-login-code - && tmux paste-buffer -d -b vessalink-login-code -t " +
         session + " && tmux send-keys -t " + session + " Enter";
}

std::string antigravityEnterCommand() {
  return agentPathPrefix() + "tmux send-keys -t " + shellQuote(loginSessionName(AgentCliTool::antigravity)) + " Enter";
}

std::string loginCleanupScript(AgentCliTool tool) {
  return "D=$HOME/.vessalink/login\n" + agentPathPrefix() + "tmux kill-session -t " +
         shellQuote(loginSessionName(tool)) + " 2>/dev/null || true\nrm -f " + loginFile(tool, ".fifo") + " " +
         loginFile(tool, ".log") + " " + loginFile(tool, ".token") + " \"$D/pi_login.mjs\"\n";
}

}  // namespace vessa
