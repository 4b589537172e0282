#pragma once

// One host script visits every place of the source list and prints one
// section per place; configuration files are read by a python3 reader that
// prints entry names only, never values, one JSON string each, so a name
// cannot open or close a section.

#include <string>
#include <string_view>
#include <vector>

#include "domain/agent_extensions/agent_extension_sources.h"

namespace vessa {

std::string agentExtensionsProbeCommand(const std::vector<AgentExtensionSource>& sources);
// Never fails: what cannot be read adds nothing and marks the inventory
// incomplete.
AgentExtensionInventory parseAgentExtensionsProbe(std::string_view output,
                                                  const std::vector<AgentExtensionSource>& sources);

// "~/x" as "$HOME"'/x', "%WIN%/x" as "$VLXWIN"'/x', anything else quoted.
std::string extensionPathExpression(std::string_view path);
// "512 B", "2.0 KB", "1.5 MB".
std::string humanBytes(long long bytes);

}  // namespace vessa
