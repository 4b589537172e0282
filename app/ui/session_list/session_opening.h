#pragma once

// How the session lists open sessions: every path ends in the tab list,
// which owns the tabs and attaches their terminals.

#include <optional>
#include <string>

#include "core/provider_container.h"
#include "core/task.h"
#include "domain/discovery/agent_session_ref.h"
#include "domain/projects/project_entry.h"
#include "ui/frame/frame_context.h"

namespace vessa::ui {

struct OpenAgentSessionArgs {
  bool attachNow = false;
  std::optional<AgentSessionRef> liveTerminalOwner;
  std::optional<std::string> liveTerminalSessionName;
  bool select = true;
  bool terminalTargetAuthoritative = false;
};

// Opens or re-selects the agent session's tab at once; a host connection
// not open yet is handed to the tab when it is.
Task<void> openAgentSession(ProviderContainer& container, ProjectEntry entry, std::optional<std::string> targetName,
                            AgentSessionRef session, OpenAgentSessionArgs args = {});

struct AttachSessionArgs {
  std::optional<std::string> tmuxSessionId;
  // Where a session that does not exist yet starts.
  std::optional<std::string> dir;
  std::optional<std::string> projectPath;
  bool select = true;
};

// Opens or re-selects the terminal tab of a tmux session, creating the
// session when it does not exist.
Task<void> attachSession(Ref ref, std::string hostId, std::string projectId, std::string sessionName,
                         AttachSessionArgs args = {});

// Asks for a name and starts a tmux session of that name in the project's
// folder.
Task<void> promptNewSession(FrameContext& context, ProjectEntry entry);

}  // namespace vessa::ui
