#pragma once

// Makes sure an agent runs in its managed tmux session with its interface
// on screen before anything is typed into it: finds or adopts the session,
// resumes a stopped agent, and closes a copy held outside tmux only with
// the user's consent. Host commands run one after another over the handle;
// host failures of launch, kill and capture reach the caller.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/task.h"
#include "domain/agent_cli/agent_cli_profile.h"
#include "domain/agent_control/agent_inject_outcome.h"
#include "domain/discovery/agent_session_ref.h"
#include "domain/host_sessions/tmux_launch.h"
#include "domain/settings/device_prefs_enums.h"
#include "services/ssh/ssh_handle.h"

namespace vessa {

// What every launch needs besides its command line.
struct AgentLaunchContext {
  std::shared_ptr<SshHandle> handle;
  // The user agreed that a process holding the session outside managed
  // tmux may be closed.
  bool bridgeConfirmed = false;
  std::optional<std::string> projectPath;
  std::optional<ColorSeed> colorSeed;
  // A fresh screen access token for each launch, exported to the agent;
  // the session's grant on the host moves to it over the handle.
  std::function<Task<std::string>(std::shared_ptr<SshHandle>)> rotateScreenAccessToken;
};

struct EnsureAgentTuiRequest {
  AgentLaunchContext launch;
  Brightness brightness = Brightness::light;
  std::optional<AgentCliProfile> profile;
  std::optional<std::vector<AgentSessionRef>> projectSessions;
  // The pending model switch, kept by a resume.
  std::optional<std::string> resumeModel;
  AgentSessionRef session;
  // The session list believes the agent runs in managed tmux.
  bool sessionInTmux = false;
};

Task<AgentInjectOutcome> ensureAgentTuiOverHandle(EnsureAgentTuiRequest request);

struct RestartAgentRequest {
  AgentLaunchContext launch;
  std::string commandLine;
  AgentSessionRef session;
  // Treat the agent's tmux session as present.
  bool sessionInTmux = false;
  bool carriedResumeModel = false;
  std::optional<std::string> permissionMode;
};

// Replaces the running agent with `commandLine` in its tmux session.
Task<AgentInjectOutcome> restartAgentOverHandle(RestartAgentRequest request);

// Restarts a Codex agent with its resume line for another model, effort
// and service tier (no sandbox, no approval policy, search off).
Task<AgentInjectOutcome> restartCodexWithModelOverHandle(AgentLaunchContext launch, AgentSessionRef session,
                                                         std::string model, std::string effort, std::string tier,
                                                         bool sessionInTmux);

// The first tmux session whose agent binding names `sessionId`; none when
// there is none or the host cannot tell.
Task<std::optional<std::string>> bindingTmuxName(std::shared_ptr<SshHandle> handle, std::string sessionId);

// Captures the pane up to `rounds` times, half a second apart, until the
// agent's interface shows with a program running under it; false at once
// when the pane shows a failed resume.
Task<bool> awaitAgentTui(std::shared_ptr<SshHandle> handle, std::string tmuxName, AgentKind agent, int rounds);

}  // namespace vessa
