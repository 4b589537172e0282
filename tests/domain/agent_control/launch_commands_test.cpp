#include "domain/agent_control/launch_commands.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

NewSessionDefaults blankDefaults() {
  NewSessionDefaults defaults;
  defaults.claudePermissionMode.clear();
  defaults.grokModel.clear();
  defaults.grokPermissionMode.clear();
  defaults.antigravityModel.clear();
  defaults.antigravityPermissionMode.clear();
  defaults.ompApprovalMode.clear();
  defaults.zaiModel.clear();
  defaults.zaiPermissionMode.clear();
  defaults.deepseekModel.clear();
  defaults.deepseekEffort.clear();
  return defaults;
}

TEST(LaunchCommands, each_agent_gets_its_words_with_values_quoted_only_when_needed) {
  auto d = blankDefaults();
  d.claudeModel = "opus";
  d.claudeEffort = "high";
  d.claudePermissionMode = "acceptEdits";
  d.codexModel = "gpt 5";
  d.codexEffort = "high";
  d.codexSandbox = "  ";
  d.codexSearch = true;
  d.grokModel = "grok-4.5";
  d.grokPermissionMode = "auto";
  d.antigravityModel = "gemini-3.8-flash-high";
  d.antigravityPermissionMode = "skip-permissions";
  const std::pair<std::string, std::string> cases[] = {
      {claudeAgentInvocation("sid-1", d),
       "claude --session-id sid-1 --model opus --effort high --permission-mode acceptEdits"},
      {claudeAgentInvocation(" ", d), "claude --model opus --effort high --permission-mode acceptEdits"},
      {codexAgentInvocation(d), "codex --model 'gpt 5' -c 'model_reasoning_effort=\"high\"' --search"},
      {grokLaunchCommand(d, Brightness::dark, "g-1"),
       "COLORTERM=truecolor GROK_THEME=groknight grok --fullscreen --model grok-4.5 --permission-mode auto "
       "--session-id g-1"},
      {grokLaunchCommand(d, Brightness::light, std::nullopt),
       "COLORTERM=truecolor GROK_THEME=grokday grok --fullscreen --model grok-4.5 --permission-mode auto"},
      {antigravityLaunchCommand(d, " fix it "),
       "AGY_CLI_DISABLE_AUTO_UPDATE=1 agy --model gemini-3.8-flash-high --dangerously-skip-permissions -i 'fix it'"},
      {piLaunchCommand("always-ask", "high", PiFlavor::pi, "anthropic/claude-sonnet-4-5", "p-1"),
       "pi --session-id p-1 --model anthropic/claude-sonnet-4-5 --thinking high"},
      {piLaunchCommand("always-ask", "", PiFlavor::omp, "m", "p-1", "-v please"),
       "omp --model m --approval-mode always-ask -- '-v please'"},
      {piLaunchCommand("", "", PiFlavor::pi, "", std::nullopt, "it's"), "pi 'it'\\''s'"},
  };
  for (const auto& [line, expected] : cases) EXPECT_EQ(line, expected);
}

TEST(LaunchCommands, antigravity_adds_a_mode_only_for_the_three_it_knows) {
  const std::pair<const char*, const char*> cases[] = {
      {"accept-edits", "agy --mode accept-edits"},
      {"plan", "agy --mode plan"},
      {"skip-permissions", "agy --dangerously-skip-permissions"},
      {"default", "agy"},
  };
  for (const auto& [mode, expected] : cases) {
    auto d = blankDefaults();
    d.antigravityPermissionMode = mode;
    EXPECT_EQ(antigravityAgentInvocation(d, ""), expected) << mode;
  }
}

TEST(LaunchCommands, provider_keys_come_from_their_environment_files) {
  auto d = blankDefaults();
  d.zaiModel = "glm-5.2";
  d.deepseekModel = "deepseek-v4-flash";
  EXPECT_EQ(claudeLaunchCommand("s", d, true),
            "if [ ! -f $HOME/.claude/vessalink/zai.env ] && [ -f $HOME/.claude/vessacode/zai.env ]; then mkdir -p "
            "\"$HOME/.claude/vessalink\" && mv \"$HOME/.claude/vessacode/zai.env\" "
            "\"$HOME/.claude/vessalink/zai.env\" && chmod 600 \"$HOME/.claude/vessalink/zai.env\"; rmdir "
            "\"$HOME/.claude/vessacode\" 2>/dev/null || true; fi; . $HOME/.claude/vessalink/zai.env; "
            "claude --session-id s --model glm-5.2");
  EXPECT_EQ(codexLaunchCommand(d, true),
            ". $HOME/.codex/vessalink/deepseek.env; set --; [ -f \"$HOME/.codex/vessalink/models.json\" ] && set -- "
            "-c \"model_catalog_json=\\\"$HOME/.codex/vessalink/models.json\\\"\"; codex --model deepseek-v4-flash "
            "-c 'model_providers.deepseek.name=\"deepseek\"' "
            "-c 'model_providers.deepseek.base_url=\"https://api.deepseek.com\"' "
            "-c 'model_providers.deepseek.wire_api=\"responses\"' "
            "-c 'model_providers.deepseek.env_key=\"DEEPSEEK_API_KEY\"' -c 'model_provider=\"deepseek\"' "
            "-c 'preferred_auth_method=\"apikey\"' \"$@\"");
  EXPECT_EQ(codexLaunchCommand(d, false), "codex");
}

TEST(LaunchCommands, the_preview_shows_the_prompt_as_the_last_word) {
  auto d = blankDefaults();
  d.claudeModel = "opus";
  d.customCommand = " htop ";
  struct Case {
    NewSessionKind kind;
    const char* prompt;
    bool includeSessionId;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {NewSessionKind::claude, "-v please", true, "claude --session-id sid --model opus -- '-v please'"},
      {NewSessionKind::claude, " hi ", false, "claude --model opus hi"},
      {NewSessionKind::codex, "", true, "codex"},
      {NewSessionKind::grok, "go", false, "COLORTERM=truecolor GROK_THEME=grokday grok --fullscreen go"},
      {NewSessionKind::pi, "go on", true, "pi --session-id sid 'go on'"},
      {NewSessionKind::antigravity, "go", true, "agy -i go"},
      {NewSessionKind::terminal, "ignored", true, "htop"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(launchCommandPreview(Brightness::light, d, c.kind, PiFlavor::pi, c.prompt, "sid", c.includeSessionId),
              c.expected)
        << newSessionKindName(c.kind) << " " << c.prompt;
  }
  d.customCommand = "";
  EXPECT_EQ(launchCommandPreview(Brightness::light, d, NewSessionKind::custom, PiFlavor::pi, "", "sid"), std::nullopt);
}

}  // namespace
}  // namespace vessa
