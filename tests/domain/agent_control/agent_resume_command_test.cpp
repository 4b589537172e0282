/*
 * Checks the shell lines that resume a stored session in each agent's own command line tool. A
 * session reference supplies the id, the transcript path and perhaps a model; the config directory
 * is derived from the path and exported where the tool needs to be told. Options add flags in a
 * fixed order. The lines are compared as exact text, so quoting, separators and flag order are all
 * part of what is checked.
 */
#include "domain/agent_control/agent_resume_command.h"

#include <gtest/gtest.h>

#include "core/base/errors.h"

namespace vessa {
namespace {

// Sources the file only if it exists. The closing semicolon, rather than &&, lets the rest of the
// line run when it does not.
constexpr const char* kCodexEnv = "[ -f $HOME/.codex/vessalink/deepseek.env ] && . $HOME/.codex/vessalink/deepseek.env; ";
// Defines the provider without choosing it, so it can accompany any model. The single quotes are
// for the shell and the double quotes belong to the config value. There is no space at the end, so
// whatever follows has to begin with one.
constexpr const char* kDeepseekDefinitions =
    "-c 'model_providers.deepseek.name=\"deepseek\"' "
    "-c 'model_providers.deepseek.base_url=\"https://api.deepseek.com\"' "
    "-c 'model_providers.deepseek.wire_api=\"responses\"' "
    "-c 'model_providers.deepseek.env_key=\"DEEPSEEK_API_KEY\"'";

// Fills in what the cases share; runtimeId and piFlavor are set afterwards by the tests that need
// them.
AgentSessionRef session(AgentKind agent, std::string id, std::string path, std::optional<std::string> model = {}) {
  AgentSessionRef ref;
  ref.agent = agent;
  ref.id = std::move(id);
  ref.filePath = std::move(path);
  ref.model = std::move(model);
  return ref;
}

// The stored "sonnet" is not repeated on the line, but a stored GLM model is, after its env file
// has been sourced. That file is first moved over from the vessacode directory if vessalink has
// none. A transcript outside the default .claude directory leads to an export of its root, here
// /h/work.
TEST(AgentResumeCommand, claude_passes_the_model_it_should_resume_with) {
  auto plain = session(AgentKind::claude, "c1", "/h/.claude/projects/p/c1.jsonl", "sonnet");
  auto profiled = session(AgentKind::claude, "c1", "/h/work/projects/p/c1.jsonl");
  auto onGlm = session(AgentKind::claude, "c1", "/h/.claude/projects/p/c1.jsonl", "GLM-5.2");
  auto held = plain;
  // Attaching uses the first eight characters, 01234567, and falls back to resuming if it fails.
  // Asking for a resumeModel as well leaves the attach out.
  held.runtimeId = "0123456789abcdef";
  const std::pair<std::string, std::string> cases[] = {
      {claudeResumeCommand(plain, {}), "claude --resume 'c1'"},
      {claudeResumeCommand(plain, {.effort = "high", .model = " opus ", .permissionMode = "plan"}),
       "claude --resume 'c1' --model 'opus' --effort 'high' --permission-mode 'plan'"},
      {claudeResumeCommand(plain, {.resumeModel = "opus"}), "claude --resume 'c1' --model 'opus'"},
      {claudeResumeCommand(profiled, {}), "export CLAUDE_CONFIG_DIR='/h/work'; claude --resume 'c1'"},
      {claudeResumeCommand(held, {.attachFirst = true}), "claude attach '01234567' || claude --resume 'c1'"},
      {claudeResumeCommand(held, {.attachFirst = true, .resumeModel = "opus"}),
       "claude --resume 'c1' --model 'opus'"},
      {claudeResumeCommand(onGlm, {}),
       "if [ ! -f $HOME/.claude/vessalink/zai.env ] && [ -f $HOME/.claude/vessacode/zai.env ]; then mkdir -p "
       "\"$HOME/.claude/vessalink\" && mv \"$HOME/.claude/vessacode/zai.env\" \"$HOME/.claude/vessalink/zai.env\" "
       "&& chmod 600 \"$HOME/.claude/vessalink/zai.env\"; rmdir \"$HOME/.claude/vessacode\" 2>/dev/null || true; "
       "fi; . $HOME/.claude/vessalink/zai.env; claude --resume 'c1' --model 'GLM-5.2'"},
  };
  for (const auto& [line, expected] : cases) EXPECT_EQ(line, expected);
}

// A resumeModel of gpt-5.5 adds no -m, whereas the same name given as model does. A DeepSeek
// resumeModel is named and also selects the provider defined earlier on the line. For it, set --
// clears the positional parameters and fills them only if the catalog file exists, so "$@" expands
// to two arguments or to none.
TEST(AgentResumeCommand, codex_names_a_model_only_when_switched_to_or_deepseek) {
  auto rollout = session(AgentKind::codex, "x1", "/h/.codex/sessions/2026/rollout-x1.jsonl", "gpt-5.4");
  // CODEX_HOME comes from the part of the rollout path before sessions.
  const std::string prefix = std::string(kCodexEnv) + "export CODEX_HOME='/h/.codex'; codex resume ";
  const std::pair<std::string, std::string> cases[] = {
      {codexResumeCommand(rollout, {.resumeModel = "gpt-5.5"}), prefix + kDeepseekDefinitions + " 'x1'"},
      {codexResumeCommand(rollout, {.effort = "low", .model = "gpt-5.5", .searchEnabled = true, .tier = "flex"}),
       prefix + kDeepseekDefinitions +
           " -m 'gpt-5.5' -c 'model_reasoning_effort=\"low\"' -c 'service_tier=\"flex\"' --search 'x1'"},
      {codexResumeCommand(rollout, {.approvalPolicy = "never", .sandbox = "read-only"}),
       prefix + kDeepseekDefinitions + " --sandbox 'read-only' --ask-for-approval 'never' 'x1'"},
      {codexResumeCommand(rollout, {.resumeModel = "DeepSeek-v4-flash"}),
       std::string(kCodexEnv) +
           "set --; [ -f \"$HOME/.codex/vessalink/models.json\" ] && set -- -c "
           "\"model_catalog_json=\\\"$HOME/.codex/vessalink/models.json\\\"\"; export CODEX_HOME='/h/.codex'; "
           "codex resume " +
           kDeepseekDefinitions +
           " -m 'DeepSeek-v4-flash' -c 'model_provider=\"deepseek\"' -c 'preferred_auth_method=\"apikey\"' "
           "\"$@\" 'x1'"},
  };
  for (const auto& [line, expected] : cases) EXPECT_EQ(line, expected);
}

TEST(AgentResumeCommand, grok_pi_and_antigravity_lines) {
  auto grok = session(AgentKind::grok, "g1", "/h/.grok/sessions/g1.json");
  auto omp = session(AgentKind::pi, "o1", "/h/.omp/agent/sessions/p/o1.jsonl");
  auto ompElsewhere = session(AgentKind::pi, "o1", "/h/.pi/agent/sessions/p/o1.jsonl");
  // The path alone would suggest pi. The flavor overrides that, and since omp is then used with a
  // directory under .pi, the line has to export it.
  ompElsewhere.piFlavor = PiFlavor::omp;
  auto pi = session(AgentKind::pi, "p1", "/h/.pi/agent/sessions/p/p1.jsonl");
  auto agy = session(AgentKind::antigravity, "a1", "/h/.gemini/a1.pb");
  // Settings a tool's line does not take are dropped silently: pi gets no approval mode from
  // "yolo", and antigravity no --mode for "default". Brightness picks the grok theme. The general
  // agentResumeCommand() adds no --model for grok, although one is passed.
  const std::pair<std::string, std::string> cases[] = {
      {grokResumeCommand(grok, Brightness::dark, {.effort = "high", .model = "grok-4.5", .permissionMode = "auto"}),
       "COLORTERM=truecolor GROK_THEME=groknight grok --fullscreen --model 'grok-4.5' --reasoning-effort 'high' "
       "--permission-mode 'auto' --resume 'g1'"},
      {agentResumeCommand(grok, Brightness::light, false, "grok-4.5"),
       "COLORTERM=truecolor GROK_THEME=grokday grok --fullscreen --resume 'g1'"},
      {piResumeCommand(omp, "m", "yolo", "high"),
       "omp --resume '/h/.omp/agent/sessions/p/o1.jsonl' --model 'm' --thinking 'high' --approval-mode 'yolo'"},
      {piResumeCommand(ompElsewhere, std::nullopt),
       "export PI_CODING_AGENT_DIR='/h/.pi/agent'; omp --resume '/h/.pi/agent/sessions/p/o1.jsonl'"},
      {piResumeCommand(pi, std::nullopt, "yolo"), "pi --session '/h/.pi/agent/sessions/p/p1.jsonl'"},
      {antigravityResumeCommand(agy, "gemini-3.8-flash-high", "plan"),
       "AGY_CLI_DISABLE_AUTO_UPDATE=1 agy --conversation 'a1' --model 'gemini-3.8-flash-high' --mode plan"},
      {antigravityResumeCommand(agy, std::nullopt, "default"), "AGY_CLI_DISABLE_AUTO_UPDATE=1 agy --conversation 'a1'"},
  };
  for (const auto& [line, expected] : cases) EXPECT_EQ(line, expected);
  // This path has no sessions directory from which a root could be derived, so the call throws
  // instead of returning a line.
  EXPECT_THROW(piResumeCommand(session(AgentKind::pi, "p2", "/tmp/p2.jsonl"), std::nullopt), ArgumentError);
}

}  // namespace
}  // namespace vessa
