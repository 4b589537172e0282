#pragma once

// Which config roots an agent CLI keeps its sessions under, and which root
// a given transcript lives under.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/agent_cli/agent_cli_profile.h"

namespace vessa {

// The default root first, then each absolute profile home of the kind once;
// homes written with "~" or relative are left out.
std::vector<std::string> agentConfigRootsForDiscovery(AgentCliKind kind, const std::vector<AgentCliProfile>& profiles,
                                                      std::string_view defaultRoot);
// <root>/projects/<dir>/<id>.jsonl gives <root>.
std::optional<std::string> claudeConfigDirFromTranscriptPath(std::string_view path);
std::optional<std::string> piConfigRootFromSessionPath(std::string_view path);
std::optional<std::string> codexHomeFromRolloutPath(std::string_view path);

}  // namespace vessa
