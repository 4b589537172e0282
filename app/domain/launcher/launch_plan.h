#pragma once

// The pure parts every agent start shares: which agent a kind runs, which
// CLI profile it uses, where the optimistic transcript lies and the session
// reference shown before the agent has written anything.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/instant.h"
#include "domain/agent_cli/agent_brand.h"
#include "domain/agent_cli/agent_cli_profile.h"
#include "domain/discovery/agent_session_ref.h"
#include "domain/launcher/new_session_defaults.h"

namespace vessa {

struct LaunchAgent {
  AgentKind agent = AgentKind::claude;
  AgentBrand brand = AgentBrand::claude;

  bool operator==(const LaunchAgent&) const = default;
};

// None for terminal and custom, which start no agent.
std::optional<LaunchAgent> launchAgentOf(NewSessionKind kind, PiFlavor piFlavor);

// The first profile of the CLI kind with the remembered id; none when the
// id is empty or names no profile, so the CLI keeps its default home.
std::optional<AgentCliProfile> chooseCliProfile(const std::vector<AgentCliProfile>& profiles, AgentCliKind kind,
                                                std::string_view profileId);

// The home as read when it is an absolute path, else "$HOME", which the
// readers of the path expand on the host.
std::string homePrefixFrom(const std::optional<std::string>& home);

// `configRoot` is the profile's home or the home prefix + "/.claude".
std::string claudeTranscriptPath(std::string_view configRoot, std::string_view projectPath,
                                 std::string_view sessionId);
std::string grokTranscriptPath(std::string_view homePrefix, std::string_view projectPath, std::string_view sessionId);

// The reference a start opens before the agent has written anything: id and
// runtime id the session id, completed, updated now; the trimmed model or
// none when blank.
AgentSessionRef optimisticSessionRef(AgentKind agent, std::string sessionId, std::string filePath,
                                     std::string_view model, Instant now);

// Ids that name tmux sessions and bindings: a launch or session id must be
// a UUID, or ArgumentError names `what`.
void requireLaunchUuid(std::string_view id, std::string_view what);

}  // namespace vessa
