#pragma once

// The command lines that resume an existing agent session in its tmux
// session; model and permission switches reuse them with new settings.
// Values pass through shellQuote; blank options are left out.

#include <optional>
#include <string>

#include "domain/discovery/agent_session_ref.h"
#include "domain/settings/device_prefs_enums.h"

namespace vessa {

struct ClaudeResumeOptions {
  // Try to reattach to Claude's background agent before resuming.
  bool attachFirst = false;
  std::string effort;
  std::string model;
  std::string permissionMode;
  std::optional<std::string> resumeModel;
};

struct CodexResumeOptions {
  std::string approvalPolicy;
  std::string effort;
  std::string model;
  std::optional<std::string> resumeModel;
  std::string sandbox;
  bool searchEnabled = false;
  std::string tier;
};

struct GrokResumeOptions {
  std::string effort;
  std::string model;
  std::string permissionMode;
};

std::string claudeResumeCommand(const AgentSessionRef& session, const ClaudeResumeOptions& options);
std::string codexResumeCommand(const AgentSessionRef& session, const CodexResumeOptions& options);
std::string grokResumeCommand(const AgentSessionRef& session, Brightness brightness, const GrokResumeOptions& options);
// ArgumentError when neither the session nor its path tells the flavour.
std::string piResumeCommand(const AgentSessionRef& session, const std::optional<std::string>& model,
                            const std::string& approvalMode = {}, const std::string& effort = {});
std::string antigravityResumeCommand(const AgentSessionRef& session, const std::optional<std::string>& model,
                                     const std::string& permissionMode = {});

// The builder of the session's agent with its defaults; `resumeModel` is a
// pending model switch the restart should keep.
std::string agentResumeCommand(const AgentSessionRef& session, Brightness brightness, bool attachFirst,
                               const std::optional<std::string>& resumeModel);

}  // namespace vessa
