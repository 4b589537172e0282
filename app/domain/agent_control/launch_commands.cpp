#include "domain/agent_control/launch_commands.h"

#include <vector>

#include "core/text/text_trim.h"
#include "domain/agent_cli/deepseek_provider.h"
#include "domain/agent_cli/provider_env_sources.h"
#include "domain/discovery/agent_session_discovery.h"

namespace vessa {
namespace {

class Words {
 public:
  explicit Words(std::string_view command) { words_.emplace_back(command); }

  Words& flag(std::string_view word) {
    words_.emplace_back(word);
    return *this;
  }
  // The option and its value, or nothing when the value is blank.
  Words& option(std::string_view name, std::string_view value) {
    auto trimmed = trimWhiteSpace(value);
    if (trimmed.empty()) return *this;
    words_.emplace_back(name);
    words_.push_back(shellQuoteMinimal(trimmed));
    return *this;
  }
  Words& raw(const std::vector<std::string>& words) {
    words_.insert(words_.end(), words.begin(), words.end());
    return *this;
  }

  std::string join() const {
    std::string line;
    for (const auto& word : words_) {
      if (!line.empty()) line += ' ';
      line += word;
    }
    return line;
  }

 private:
  std::vector<std::string> words_;
};

void addAntigravityMode(Words& words, std::string_view permissionMode) {
  auto mode = trimWhiteSpace(permissionMode);
  if (mode == "accept-edits" || mode == "plan") words.flag("--mode").flag(mode);
  if (mode == "skip-permissions") words.flag("--dangerously-skip-permissions");
}

std::string grokEnvironment(Brightness brightness) {
  return std::string("COLORTERM=truecolor GROK_THEME=") + (brightness == Brightness::dark ? "groknight" : "grokday") +
         " ";
}

std::string promptSuffix(std::string_view prompt) {
  if (prompt.empty()) return {};
  return std::string(" ") + (prompt.starts_with("-") ? "-- " : "") + shellQuoteMinimal(prompt);
}

}  // namespace

std::string claudeAgentInvocation(std::string_view sessionId, const NewSessionDefaults& defaults, bool zai) {
  Words words("claude");
  words.option("--session-id", sessionId);
  words.option("--model", zai ? defaults.zaiModel : defaults.claudeModel);
  words.option("--effort", zai ? defaults.zaiEffort : defaults.claudeEffort);
  words.option("--permission-mode", zai ? defaults.zaiPermissionMode : defaults.claudePermissionMode);
  return words.join();
}

std::string codexAgentInvocation(const NewSessionDefaults& defaults, bool deepseek) {
  Words words("codex");
  words.option("--model", deepseek ? defaults.deepseekModel : defaults.codexModel);
  auto effort = trimWhiteSpace(deepseek ? defaults.deepseekEffort : defaults.codexEffort);
  if (!effort.empty()) words.option("-c", "model_reasoning_effort=\"" + std::string(effort) + "\"");
  words.option("--sandbox", deepseek ? defaults.deepseekSandbox : defaults.codexSandbox);
  words.option("--ask-for-approval", deepseek ? defaults.deepseekApprovalPolicy : defaults.codexApprovalPolicy);
  if (deepseek ? defaults.deepseekSearch : defaults.codexSearch) words.flag("--search");
  return words.join();
}

std::string grokAgentInvocation(const NewSessionDefaults& defaults, const std::optional<std::string>& sessionId) {
  Words words("grok");
  words.flag("--fullscreen");
  words.option("--model", defaults.grokModel);
  words.option("--reasoning-effort", defaults.grokEffort);
  words.option("--permission-mode", defaults.grokPermissionMode);
  words.option("--session-id", sessionId.value_or(""));
  return words.join();
}

std::string antigravityAgentInvocation(const NewSessionDefaults& defaults, std::string_view prompt) {
  Words words("agy");
  words.option("--model", defaults.antigravityModel);
  addAntigravityMode(words, defaults.antigravityPermissionMode);
  words.option("-i", prompt);
  return words.join();
}

std::string claudeLaunchCommand(std::string_view sessionId, const NewSessionDefaults& defaults, bool zai) {
  auto invocation = claudeAgentInvocation(sessionId, defaults, zai);
  if (!zai) return invocation;
  return std::string(kZaiEnvMigration) + std::string(kZaiEnvSource) + invocation;
}

std::string codexLaunchCommand(const NewSessionDefaults& defaults, bool deepseek) {
  if (!deepseek) return codexAgentInvocation(defaults);
  Words words(codexAgentInvocation(defaults, true));
  words.raw(deepseekProviderDefinitionArgs()).raw(deepseekCodexActivationArgs()).flag("\"$@\"");
  return std::string(kDeepseekEnvSource) + std::string(kDeepseekModelsJsonArgs) + words.join();
}

std::string grokLaunchCommand(const NewSessionDefaults& defaults, Brightness brightness,
                              const std::optional<std::string>& sessionId) {
  return grokEnvironment(brightness) + grokAgentInvocation(defaults, sessionId);
}

std::string antigravityLaunchCommand(const NewSessionDefaults& defaults, std::string_view prompt) {
  return "AGY_CLI_DISABLE_AUTO_UPDATE=1 " + antigravityAgentInvocation(defaults, prompt);
}

std::string piLaunchCommand(std::string_view approvalMode, std::string_view effort, PiFlavor flavor,
                            std::string_view model, const std::optional<std::string>& sessionId,
                            const std::optional<std::string>& prompt) {
  Words words(flavor == PiFlavor::omp ? "omp" : "pi");
  if (flavor == PiFlavor::pi) words.option("--session-id", sessionId.value_or(""));
  words.option("--model", model);
  words.option("--thinking", effort);
  if (flavor == PiFlavor::omp) words.option("--approval-mode", approvalMode);
  auto promptText = prompt.value_or("");
  auto text = trimWhiteSpace(promptText);
  if (text.starts_with("-")) words.flag("--");
  if (!text.empty()) words.flag(shellQuoteMinimal(text));
  return words.join();
}

std::optional<std::string> launchCommandPreview(Brightness brightness, const NewSessionDefaults& defaults,
                                                NewSessionKind kind, PiFlavor piFlavor, std::string_view prompt,
                                                std::string_view sessionId, bool includeSessionId) {
  auto text = trimWhiteSpace(prompt);
  auto id = includeSessionId ? sessionId : std::string_view();
  std::string line;
  switch (kind) {
    case NewSessionKind::terminal:
    case NewSessionKind::custom: {
      auto command = trimWhiteSpace(defaults.customCommand);
      if (command.empty()) return std::nullopt;
      return std::string(command);
    }
    case NewSessionKind::pi:
      return piLaunchCommand(defaults.ompApprovalMode, defaults.piEffort, piFlavor, defaults.piModel,
                             std::string(id), std::string(text));
    case NewSessionKind::antigravity:
      return antigravityAgentInvocation(defaults, text);
    case NewSessionKind::claude:
    case NewSessionKind::zai:
      line = claudeAgentInvocation(id, defaults, kind == NewSessionKind::zai);
      break;
    case NewSessionKind::codex:
    case NewSessionKind::deepseek:
      line = codexAgentInvocation(defaults, kind == NewSessionKind::deepseek);
      break;
    case NewSessionKind::grok:
      line = grokLaunchCommand(defaults, brightness, std::string(id));
      break;
  }
  return line + promptSuffix(text);
}

}  // namespace vessa
