#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/agent_cli/agent_cli_profile.h"
#include "domain/host_sessions/host_command.h"
#include "domain/host_sessions/tmux_agent_binding.h"

namespace vessa {

// The terminal colours a new agent session reports to the agent, as X11
// specifications ("rgb:1e1e/1e1e/2e2e"); none while the theme is unknown.
struct ColorSeed {
  std::string foreground;
  std::string background;

  bool operator==(const ColorSeed&) const = default;
};

struct AgentLaunchOptions {
  std::optional<TmuxAgentBinding> binding;
  // The agent's last argument, trimmed; nothing when blank.
  std::optional<std::string> initialPrompt;
  std::optional<AgentCliProfile> profile;
  // Given to the agent as VESSALINK_SESSION_TOKEN.
  std::optional<std::string> screenAccessToken;
};

// "vc-" and the first 8 characters of the id (all of a shorter one); any
// character outside [A-Za-z0-9_-] becomes "_", since tmux rewrites some
// itself and the name would no longer find its session.
std::string agentSessionName(std::string_view agentSessionId);

// Creates the session and starts the agent in it only when no session of
// that name exists; writes the binding, when given, either way. The input
// is the launch script, which the command keeps in a tmux buffer until the
// new session's shell reads and runs it.
HostCommandWithInput ensureAgentSessionCommand(std::string_view launchCommandLine,
                                               const std::optional<ColorSeed>& colorSeed,
                                               const std::optional<std::string>& workingDirectory,
                                               std::string_view sessionName, const AgentLaunchOptions& options = {});

// One `tmux set-option` per @vessa_ option of the binding that has a value
// (@vessa_managed and @vessa_agent always); options without a value keep
// what the session had.
std::string setAgentBindingCommand(const TmuxAgentBinding& binding, std::string_view sessionName);
// All of them in order; "true" for none.
std::string setAgentBindingsCommand(const std::vector<std::pair<std::string, TmuxAgentBinding>>& bindings);

// The bindings that the session probe's lines name, by tmux session name.
std::map<std::string, TmuxAgentBinding> parseTmuxAgentBindings(std::string_view probeOutput);

// Pieces that the attach commands share.
// Further commands of a `tmux new` invocation: mouse on, status line off.
std::string agentSessionOptions(std::string_view quotedName);
// The profile's export, the token's export, then the launch line.
std::string agentLaunchLine(std::string_view launchCommandLine, const std::optional<AgentCliProfile>& profile,
                            const std::optional<std::string>& screenAccessToken);
// What the new session's shell runs: the path prefix, a wait of at most 3 s
// for a client to attach, half a second more, then the agent line.
std::string agentLaunchScript(std::string_view agentLine);
// Stores its standard input (the launch script) in the session's launch
// buffer and types the one short line that runs and deletes it.
std::string bufferedLaunchCommand(const std::optional<ColorSeed>& colorSeed, std::string_view sessionName);
// Attaches a read-only client of 220 by 50 for the first seconds and feeds
// it the seed's colours as terminal colour reports; empty without a seed.
std::string colorSeedCommand(std::string_view sessionName, const std::optional<ColorSeed>& colorSeed);

}  // namespace vessa
