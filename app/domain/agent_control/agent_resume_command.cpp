/*
 * Builds the shell line that resumes a recorded session, with one function per agent and
 * agentResumeCommand choosing among them. Each gathers its arguments in Words; the Claude, Codex
 * and Pi functions may then put environment statements in front. Those statements run in the same
 * shell as the agent, so prefixes added later in the code run earlier on the host. Nothing is
 * executed here.
 */
#include "domain/agent_control/agent_resume_command.h"

#include <vector>

#include "core/text/ascii_text.h"
#include "core/base/errors.h"
#include "core/io/shell_quote.h"
#include "core/text/text_trim.h"
#include "domain/agent_cli/deepseek_provider.h"
#include "domain/agent_cli/provider_env_sources.h"
#include "domain/agent_cli/profile_root_inference.h"
#include "domain/observation/agent_liveness.h"

namespace vessa {
namespace {

// Joins words with single spaces. word() adds its text as it stands, so callers must quote
// whatever the shell should not interpret; option() trims and quotes the value, and drops the name
// as well when the value is blank.
class Words {
 public:
  Words& word(std::string_view word) {
    if (!line_.empty()) line_ += ' ';
    line_ += word;
    return *this;
  }
  Words& option(std::string_view name, std::string_view value) {
    auto trimmed = trimWhiteSpace(value);
    if (trimmed.empty()) return *this;
    return word(name).word(shellQuote(trimmed));
  }
  const std::string& line() const { return line_; }

 private:
  std::string line_;
};

// Missing and blank both become an empty string, so callers need only one test.
std::string nonBlank(const std::optional<std::string>& value) {
  return value ? std::string(trimWhiteSpace(*value)) : std::string();
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equalsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

// The inner double quotes are part of the argument codex receives, as in
// model_reasoning_effort="high"; the outer quoting keeps the shell from removing them.
std::string quotedAssignment(std::string_view key, std::string_view value) {
  return shellQuote(std::string(key) + "=\"" + std::string(value) + "\"");
}

}  // namespace

std::string claudeResumeCommand(const AgentSessionRef& session, const ClaudeResumeOptions& options) {
  auto explicitModel = std::string(trimWhiteSpace(options.model));
  auto resumeModel = nonBlank(options.resumeModel);
  auto recorded = nonBlank(session.model);
  // An explicit choice comes first, then the pending resume model. The recorded model is passed on
  // only when it starts with glm; with any other one the command carries no --model.
  auto model = !explicitModel.empty() ? explicitModel
               : !resumeModel.empty() ? resumeModel
               : startsWithIgnoringCase(recorded, "glm") ? recorded
                                                          : std::string();
  Words words;
  words.word("claude").word("--resume").word(shellQuote(session.id));
  words.option("--model", model).option("--effort", options.effort);
  words.option("--permission-mode", options.permissionMode);
  auto line = words.line();
  // The attach command carries neither model nor effort, so it is tried only when none is to be
  // set. If it fails, the || runs the full resume command.
  if (model.empty() && isBlank(options.effort) && options.attachFirst) {
    auto key = livenessSessionKey(session);
    line = "claude attach " + shellQuote(key.substr(0, 8)) + " || " + line;
  }
  auto effective = !model.empty() ? model : recorded;
  // The migration has to stand before the source statement, because it moves the file to the place
  // that is then read.
  if (startsWithIgnoringCase(effective, "glm")) line = std::string(kZaiEnvMigration) + std::string(kZaiEnvSource) + line;
  auto configDir = claudeConfigDirFromTranscriptPath(session.filePath);
  if (configDir && !configDir->ends_with("/.claude")) {
    // Added last so that the export comes first and covers both sides of an attach-or-resume line.
    // A root ending in /.claude gets no export.
    line = "export CLAUDE_CONFIG_DIR=" + shellQuote(*configDir) + "; " + line;
  }
  return line;
}

std::string codexResumeCommand(const AgentSessionRef& session, const CodexResumeOptions& options) {
  auto explicitModel = std::string(trimWhiteSpace(options.model));
  auto resumeModel = nonBlank(options.resumeModel);
  auto effective = !explicitModel.empty() ? explicitModel : !resumeModel.empty() ? resumeModel : nonBlank(session.model);
  bool deepseek = startsWithIgnoringCase(effective, "deepseek");

  Words args;
  for (const auto& arg : deepseekProviderDefinitionArgs()) args.word(arg);
  // A recorded model decides whether DeepSeek is set up, but -m is written for it only in that
  // case; a recorded gpt model is left off.
  if (!effective.empty() && (!explicitModel.empty() || deepseek)) args.word("-m").word(shellQuote(effective));
  auto effort = trimWhiteSpace(options.effort);
  if (!effort.empty()) args.word("-c").word(quotedAssignment("model_reasoning_effort", effort));
  auto tier = trimWhiteSpace(options.tier);
  if (!tier.empty()) args.word("-c").word(quotedAssignment("service_tier", tier));
  args.option("--sandbox", options.sandbox).option("--ask-for-approval", options.approvalPolicy);
  if (options.searchEnabled) args.word("--search");
  if (deepseek) {
    for (const auto& arg : deepseekCodexActivationArgs()) args.word(arg);
    // Left for the shell to expand: kDeepseekModelsJsonArgs, put in front below, sets these
    // parameters to the catalogue option, or to nothing when its file is missing.
    args.word("\"$@\"");
  }

  std::string line = args.line().empty() ? "codex resume" : "codex resume " + args.line();
  line += " " + shellQuote(session.id);
  if (auto home = codexHomeFromRolloutPath(session.filePath)) {
    line = "export CODEX_HOME=" + shellQuote(*home) + "; " + line;
  }
  if (deepseek) line = std::string(kDeepseekModelsJsonArgs) + line;
  // The semicolon lets the resume go on when the key file does not exist. The file is read for
  // every model, not just DeepSeek ones.
  return "[ -f $HOME/.codex/vessalink/deepseek.env ] && . $HOME/.codex/vessalink/deepseek.env; " + line;
}

std::string grokResumeCommand(const AgentSessionRef& session, Brightness brightness, const GrokResumeOptions& options) {
  Words words;
  words.word("grok").word("--fullscreen").option("--model", options.model);
  words.option("--reasoning-effort", options.effort).option("--permission-mode", options.permissionMode);
  words.word("--resume").word(shellQuote(session.id));
  // Assignments placed before the command hold for that one process and leave the shell's
  // environment alone.
  return std::string("COLORTERM=truecolor GROK_THEME=") + (brightness == Brightness::dark ? "groknight" : "grokday") +
         " " + words.line();
}

std::string piResumeCommand(const AgentSessionRef& session, const std::optional<std::string>& model,
                            const std::string& approvalMode, const std::string& effort) {
  // The flavor decides the program, its option names and the default root, so there is no
  // fallback: if neither the session nor its path tells it, the call throws.
  auto flavor = session.piFlavor ? session.piFlavor : piFlavorOfPath(session.filePath);
  if (!flavor) throw ArgumentError("Pi session flavor is required to resume");
  bool omp = *flavor == PiFlavor::omp;
  Words words;
  // Both flavors are given the path of the session file, not its id.
  words.word(omp ? "omp" : "pi").word(omp ? "--resume" : "--session").word(shellQuote(session.filePath));
  words.option("--model", model.value_or("")).option("--thinking", effort);
  if (omp) words.option("--approval-mode", approvalMode);
  auto root = session.piConfigRoot ? session.piConfigRoot : piConfigRootFromSessionPath(session.filePath);
  // The usual root depends on the flavor: /home/u/.pi/agent needs no export for pi, but would get
  // one for omp.
  if (root && !root->ends_with(omp ? "/.omp/agent" : "/.pi/agent")) {
    return "export PI_CODING_AGENT_DIR=" + shellQuote(*root) + "; " + words.line();
  }
  return words.line();
}

std::string antigravityResumeCommand(const AgentSessionRef& session, const std::optional<std::string>& model,
                                     const std::string& permissionMode) {
  Words words;
  words.word("agy").word("--conversation").word(shellQuote(session.id)).option("--model", model.value_or(""));
  auto mode = trimWhiteSpace(permissionMode);
  // Only these fixed values reach the command line, which is why the mode goes in unquoted; an
  // unknown mode adds no option.
  if (mode == "accept-edits" || mode == "plan") words.word("--mode").word(mode);
  if (mode == "skip-permissions") words.word("--dangerously-skip-permissions");
  return "AGY_CLI_DISABLE_AUTO_UPDATE=1 " + words.line();
}

std::string agentResumeCommand(const AgentSessionRef& session, Brightness brightness, bool attachFirst,
                               const std::optional<std::string>& resumeModel) {
  switch (session.agent) {
    case AgentKind::claude:
      return claudeResumeCommand(session, {.attachFirst = attachFirst, .resumeModel = resumeModel});
    case AgentKind::codex:
      return codexResumeCommand(session, {.resumeModel = resumeModel});
    case AgentKind::grok:
      return grokResumeCommand(session, brightness, {});
    case AgentKind::pi:
      return piResumeCommand(session, resumeModel);
    case AgentKind::antigravity:
      return antigravityResumeCommand(session, resumeModel);
  }
  // Reached only for a kind without a case above; the caller then gets an empty command.
  return {};
}

}  // namespace vessa
