#pragma once

// What tapping a link on a tab's terminal opens: a web page through the
// tab's host, a host file in the project's dock, a slash command typed into
// the agent, or the question which of the last two a slash word means.

#include <optional>
#include <set>
#include <string>
#include <variant>

#include "domain/terminal/terminal_links.h"
#include "state/files/open_host_file_path.h"
#include "state/terminal/open_tabs.h"
#include "state/terminal/terminal_session_controller.h"

namespace vessa {

struct OpenTerminalWebLink {
  std::string uri;
  std::string hostId;
  bool operator==(const OpenTerminalWebLink&) const = default;
};

struct OpenTerminalPath {
  // Relative paths are the project's; the pins go to the tab's agent
  // session when it shows one.
  HostFileOrigin origin;
  std::optional<int> line;
  std::string path;
  bool operator==(const OpenTerminalPath&) const = default;
};

// Typed into the agent's input line without Enter, so the user finishes it.
struct PasteTerminalCommand {
  std::string text;
  bool operator==(const PasteTerminalCommand&) const = default;
};

struct ChooseTerminalSlashAction {
  std::string text;
  bool operator==(const ChooseTerminalSlashAction&) const = default;
};

using TerminalLinkAction = std::variant<std::monostate, OpenTerminalWebLink, OpenTerminalPath, PasteTerminalCommand,
                                        ChooseTerminalSlashAction>;

// Nothing for an address that does not parse, and for a command while the
// tab's terminal is not attached or the tab shows no agent.
TerminalLinkAction terminalLinkAction(const TerminalLink& link, const OpenTab& tab, TabStatus status);

// The slash word as the user answered: a command to type, or a path.
TerminalLink chosenSlashLink(const TerminalLink& slash, bool insertIntoTerminal);

// The slash words of the tab's agent; none for a tab without an agent
// session, which has no command or ambiguous links at all.
const std::set<std::string>& terminalLinkCommands(const OpenTab& tab);

}  // namespace vessa
