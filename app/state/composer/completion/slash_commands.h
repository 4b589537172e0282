#pragma once

// The slash commands the composer offers per agent, and the command names
// each agent's own terminal interface knows (for commands printed in a
// terminal).

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "domain/chat/chat_models.h"

namespace vessa {

class AppLocalizations;

struct SlashCommand {
  // With its leading "/".
  std::string name;
  std::string description;

  bool operator==(const SlashCommand&) const = default;
};

// Pi and OMP sessions get Grok's table.
std::vector<SlashCommand> slashCommandsFor(AgentKind agent, const AppLocalizations& texts);

// The whole table in its order for an empty query; else the commands whose
// name (without "/") matches, the best first.
std::vector<SlashCommand> filterSlash(AgentKind agent, std::string_view query, const AppLocalizations& texts);

// Per agent, every command name its terminal interface takes, with "/".
const std::map<AgentKind, std::set<std::string>>& terminalCommands();

}  // namespace vessa
