#pragma once

// Model and permission switches. No agent CLI takes such a change while it
// runs, so each switch restarts the agent in its tmux session with a resume
// line that carries the new setting and records an override views show
// until the transcript confirms it.

#include <memory>
#include <optional>
#include <string>

#include "core/async/task.h"
#include "domain/agent_control/agent_inject_outcome.h"
#include "domain/discovery/agent_session_ref.h"
#include "services/agent_control/agent_tui.h"

namespace vessa {

class ProviderContainer;

bool shouldRecordPendingModelOverride(AgentKind agent, std::string_view model, std::string_view effort);

struct ModelSwitch {
  std::string model;
  std::string effort;
  // Codex only.
  std::string tier;
};

struct PermissionSwitch {
  std::optional<std::string> permissionMode;
  std::optional<std::string> sandboxPolicy;
  std::optional<std::string> approvalPolicy;
  // A false flag is a choice too.
  std::optional<bool> webSearch;
};

// `restart` treats the agent's tmux session as present.
Task<AgentInjectOutcome> switchAgentModelOverHandle(AgentLaunchContext launch, Brightness brightness,
                                                    AgentSessionRef session, ModelSwitch choice, bool restart);
Task<AgentInjectOutcome> switchAgentPermissionsOverHandle(AgentLaunchContext launch, Brightness brightness,
                                                          AgentSessionRef session, PermissionSwitch choice,
                                                          std::optional<std::string> resumeModel, bool restart);

// `container` must outlive the calls.
Task<AgentInjectOutcome> switchAgentModel(ProviderContainer& container, std::string hostId,
                                          std::optional<std::string> projectPath, AgentSessionRef session,
                                          ModelSwitch choice, bool bridgeConfirmed, bool restart);
Task<AgentInjectOutcome> switchAgentPermissions(ProviderContainer& container, std::string hostId,
                                                std::optional<std::string> projectPath, AgentSessionRef session,
                                                PermissionSwitch choice, bool bridgeConfirmed, bool restart);

}  // namespace vessa
