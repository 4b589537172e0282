#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/async/future.h"
#include "domain/discovery/agent_session_ref.h"
#include "domain/host_sessions/tmux_session.h"
#include "domain/projects/project_config.h"
#include "state/starred_sessions/starred_sessions.h"

namespace vessa::ui {

struct FrameContext;

// Opens the session's action sheet over the frame's overlay and carries out
// the choice. `mounted` says whether the calling view is still there.
// Completes when the chosen action is done.
Future<void> showSessionActions(FrameContext& context, std::function<bool()> mounted, std::string hostId,
                                std::optional<TmuxSession> tmuxSession, std::string title, SessionRoleKey roleKey,
                                std::optional<AgentSessionRef> agentSession = std::nullopt);

// The actions of a plain tmux session of the project (its host's unsorted
// project included), ended by its id.
void openTmuxSessionActions(FrameContext& context, const ProjectConfig& project, const TmuxSession& session,
                            std::function<bool()> mounted);

}  // namespace vessa::ui
