#pragma once

// What the session lists hand the tab list when a session is opened: the
// agent's tab at once, its host connection when it arrives; a tmux
// session's tab once the connection exists.

#include <optional>
#include <string>

#include "core/providers/provider_container.h"
#include "core/async/task.h"
#include "domain/discovery/agent_session_ref.h"
#include "domain/projects/project_entry.h"

namespace vessa {

struct OpenAgentSessionArgs {
  bool attachNow = false;
  std::optional<AgentSessionRef> liveTerminalOwner;
  std::optional<std::string> liveTerminalSessionName;
  bool select = true;
  bool terminalTargetAuthoritative = false;
};

// The tab exists before this returns; a connection failure shows in that
// tab only and is never thrown.
void openAgentSessionTab(ProviderContainer& container, const ProjectEntry& entry,
                         const std::optional<std::string>& targetName, const AgentSessionRef& session,
                         const OpenAgentSessionArgs& args = {});

struct AttachSessionArgs {
  std::optional<std::string> tmuxSessionId;
  // Where a session that does not exist yet starts.
  std::optional<std::string> dir;
  std::optional<std::string> projectPath;
  bool select = true;
};

// Fails, opening nothing, when the host's connection cannot be created.
Task<void> attachSessionTab(ProviderContainer& container, std::string hostId, std::string projectId,
                            std::string sessionName, AttachSessionArgs args = {});

}  // namespace vessa
