#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "domain/host_sessions/host_command.h"

namespace vessa {

// Paste buffer of the simple paste: stored and pasted in one tmux call.
inline constexpr std::string_view kSimplePasteBuffer = "vcin";

// Every input command first leaves copy mode, which would swallow the keys.
// A piece without the path prefix.
std::string leaveCopyModeCommand(std::string_view sessionName);

// tmux key names ("Enter", "Escape", "BSpace"), one send-keys each, 0.15 s
// apart; "true" for none.
std::string sendKeysCommand(const std::vector<std::string>& keys, std::string_view sessionName);
// Pastes `text` as a bracketed paste. The text goes to the command's input,
// not its command line, so no process listing shows it.
HostCommandWithInput sendTextCommand(std::string_view sessionName, std::string_view text);
std::string submitCommand(std::string_view sessionName);
// The pane's visible lines.
std::string capturePaneCommand(std::string_view sessionName);

}  // namespace vessa
