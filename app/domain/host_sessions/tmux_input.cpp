#include "domain/host_sessions/tmux_input.h"

#include "core/io/shell_quote.h"
#include "domain/agent_cli/agent_cli_profile.h"
#include "domain/host_sessions/tmux_session_control.h"

namespace vessa {
namespace {

std::string paneTarget(std::string_view sessionName) { return shellQuote(exactSessionPaneTarget(sessionName)); }

}  // namespace

std::string leaveCopyModeCommand(std::string_view sessionName) {
  return "tmux send-keys -X -t " + paneTarget(sessionName) + " cancel 2>/dev/null; ";
}

std::string sendKeysCommand(const std::vector<std::string>& keys, std::string_view sessionName) {
  if (keys.empty()) return agentPathPrefix() + "true";
  std::string command = agentPathPrefix() + leaveCopyModeCommand(sessionName);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) command += "; sleep 0.15; ";
    command += "tmux send-keys -t " + paneTarget(sessionName) + " " + shellQuote(keys[i]);
  }
  return command;
}

HostCommandWithInput sendTextCommand(std::string_view sessionName, std::string_view text) {
  const auto buffer = std::string(kSimplePasteBuffer);
  return {agentPathPrefix() + leaveCopyModeCommand(sessionName) + "tmux load-buffer -b " + buffer +
              " - \\; paste-buffer -d -p -b " + buffer + " -t " + paneTarget(sessionName),
          std::string(text)};
}

std::string submitCommand(std::string_view sessionName) {
  return agentPathPrefix() + leaveCopyModeCommand(sessionName) + "tmux send-keys -t " + paneTarget(sessionName) +
         " Enter";
}

std::string capturePaneCommand(std::string_view sessionName) {
  return agentPathPrefix() + "tmux capture-pane -p -t " + paneTarget(sessionName) + " 2>/dev/null";
}

}  // namespace vessa
