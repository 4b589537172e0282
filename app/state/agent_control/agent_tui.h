#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/task.h"
#include "domain/agent_control/agent_inject_outcome.h"
#include "domain/discovery/agent_session_key.h"
#include "domain/discovery/agent_session_ref.h"
#include "domain/settings/device_prefs_enums.h"
#include "services/agent_control/agent_tui.h"

namespace vessa {

class ProviderContainer;
class SshHandle;

AgentSessionKey agentSessionKeyOf(const std::string& hostId, const AgentSessionRef& session);

// The host's current link through its connection (created when missing);
// none when it cannot be had.
Task<std::shared_ptr<SshHandle>> agentHostHandle(ProviderContainer& container, std::string hostId);

// The theme's brightness from the device preferences; "system" follows
// the desktop.
Brightness agentThemeBrightness(ProviderContainer& container);

// A launch on `handle` with the terminal's colours, which moves the
// session's screen access grant to each fresh token and records the token
// under the session's id and runtime id.
AgentLaunchContext agentLaunchContext(ProviderContainer& container, std::shared_ptr<SshHandle> handle,
                                      bool bridgeConfirmed, std::optional<std::string> projectPath,
                                      const AgentSessionRef& session);

// What ensuring the session's agent on `handle` needs: the session's
// pending model as resume model, its CLI profile (none when the host's
// profiles cannot be read) and the theme's brightness.
Task<EnsureAgentTuiRequest> agentTuiRequest(ProviderContainer& container, std::shared_ptr<SshHandle> handle,
                                            bool bridgeConfirmed, std::string hostId,
                                            std::optional<std::string> projectPath,
                                            std::optional<std::vector<AgentSessionRef>> projectSessions,
                                            AgentSessionRef session);

// Makes sure the agent runs in its tmux session with its interface up,
// resuming it with the pending model; a restart that carried that model
// consumes it. `container` must outlive the call.
Task<AgentInjectOutcome> ensureAgentTui(ProviderContainer& container, bool bridgeConfirmed, std::string hostId,
                                        std::optional<std::string> projectPath,
                                        std::optional<std::vector<AgentSessionRef>> projectSessions,
                                        AgentSessionRef session);

}  // namespace vessa
