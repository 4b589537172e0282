#pragma once

// The steps every agent start shares: its CLI profile, its screen-access
// token and grant, the home prefix of optimistic transcript paths, the
// terminal fallback and the steps that finish a launch. Main loop only;
// `container` and the entry must outlive each call.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/async/task.h"
#include "domain/agent_cli/agent_cli_profile.h"
#include "domain/chat/chat_models.h"
#include "domain/host_sessions/tmux_agent_binding.h"

namespace vessa {

class ProviderContainer;
class SshHandle;
struct ProjectEntry;

// How long a start waits for the host's home before it writes "$HOME".
inline constexpr auto kOptimisticHomeWait = std::chrono::seconds(3);

// The host's profile of `kind` that `profileId` names; a profile list that
// cannot be read counts as empty.
Task<std::optional<AgentCliProfile>> chooseLaunchProfile(ProviderContainer& container, std::string hostId,
                                                         AgentCliKind kind, std::string profileId);

// A new lower-case version 4 token, recorded under the host and the key
// (the session id or tmux name it will be looked up by).
std::string newScreenAccessToken(ProviderContainer& container, const std::string& hostId,
                                 const std::string& sessionKey);

// Grants screen access to the new session when the host's default asks for
// it. Never fails: a launch does not depend on screen access.
Task<void> applyScreenAccessDefault(ProviderContainer& container, AgentKind agent, std::shared_ptr<SshHandle> handle,
                                    std::string hostId, std::optional<std::string> model, std::string sessionId,
                                    std::string token, std::optional<PiFlavor> piFlavor = std::nullopt);

// The host's home when it arrives within kOptimisticHomeWait as an absolute
// path, else "$HOME".
Task<std::string> optimisticHomePrefix(ProviderContainer& container, std::string hostId);

// Opens (or selects) a terminal tab on the agent's tmux session whose attach
// creates the session with the agent when it is missing.
Task<void> startCommandSession(ProviderContainer& container, const ProjectEntry& entry, std::string tmuxName,
                               std::string commandLine, TmuxAgentBinding binding, std::string prompt,
                               std::optional<AgentCliProfile> profile, std::string token);

// What differs between the starts when they finish a launch.
struct LaunchFinish {
  AgentKind agent = AgentKind::claude;
  std::optional<PiFlavor> piFlavor;
  std::string sessionId;
  std::string launchId;
  // Recorded as the session's model until its transcript names one; none
  // or blank records nothing.
  std::optional<std::string> model;
  // Shown as already delivered; blank seeds nothing.
  std::string prompt;
  // Opens the session's tab without selecting it.
  std::function<void()> openTab;
};

// Model hint, tab, navigation handoff, a fresh session list, then the first
// prompt marked sent and delivered.
Task<void> finishAgentLaunch(ProviderContainer& container, const ProjectEntry& entry, LaunchFinish finish);

}  // namespace vessa
