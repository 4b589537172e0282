#pragma once

// The footer an agent draws under its composer: model, effort, permission
// mode, working directory or context use, read from a captured pane.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "domain/chat/chat_models.h"

namespace vessa {

struct AgentStatusLine {
  // False when the agent runs without asking (Grok).
  std::optional<bool> asksApproval;
  std::optional<std::int64_t> contextUsedTokens;
  std::optional<std::int64_t> contextWindowTokens;
  std::optional<std::string> cwd;
  // Lower case.
  std::optional<std::string> effort;
  std::optional<std::string> model;
  // "default", "bypassPermissions", "acceptEdits", "plan", "auto", or the
  // Antigravity words "accept-edits" and "plan".
  std::optional<std::string> permissionMode;
  AgentKind agent = AgentKind::claude;

  bool operator==(const AgentStatusLine&) const = default;
};

// The state of an agent's process as the session views show it.
enum class AgentRuntimeStatus { checking, running, stopped };

// Reads the last 12 non-blank lines only.
std::optional<AgentStatusLine> parseAgentStatusLine(std::string_view paneText);

}  // namespace vessa
