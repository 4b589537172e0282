#pragma once

// How the session lists open sessions: every path ends in the tab list,
// which owns the tabs and attaches their terminals.

#include <functional>
#include <optional>
#include <string>

#include "core/providers/provider_container.h"
#include "core/async/task.h"
#include "domain/discovery/agent_session_ref.h"
#include "domain/projects/project_entry.h"
#include "state/terminal/session_opening_paths.h"
#include "ui/kit/frame_context.h"

namespace vessa::ui {

using vessa::AttachSessionArgs;
using vessa::OpenAgentSessionArgs;

// Opens or re-selects the agent session's tab at once; a host connection
// not open yet is handed to the tab when it is.
Task<void> openAgentSession(ProviderContainer& container, ProjectEntry entry, std::optional<std::string> targetName,
                            AgentSessionRef session, OpenAgentSessionArgs args = {});

// Opens or re-selects the terminal tab of a tmux session, creating the
// session when it does not exist.
Task<void> attachSession(ProviderContainer& container, std::string hostId, std::string projectId,
                         std::string sessionName, AttachSessionArgs args = {});

// Asks for a name and starts a tmux session of that name in the project's
// folder. Nothing starts once `mounted` says the calling view has gone.
Task<void> promptNewSession(FrameContext& context, ProjectEntry entry, std::function<bool()> mounted = {});

}  // namespace vessa::ui
