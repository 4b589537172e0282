/*
 * Maps a tapped link to the action its kind calls for, using the tab's host, project and agent
 * session. An empty action means the tap does nothing. An ambiguous slash word first yields a
 * question; chosenSlashLink turns the answer into a command or path link that can go through
 * terminalLinkAction again.
 */
#include "state/terminal_links/terminal_link_opening.h"

#include <glib.h>

#include <limits>

#include "core/memory/gobject_ptr.h"
#include "state/composer/chat_composer_model.h"
#include "state/composer/completion/slash_commands.h"

namespace vessa {
namespace {

std::optional<int> lineOf(const std::optional<std::int64_t>& line) {
  if (!line || *line < 0 || *line > std::numeric_limits<int>::max()) return std::nullopt;
  return static_cast<int>(*line);
}

}  // namespace

TerminalLinkAction terminalLinkAction(const TerminalLink& link, const OpenTab& tab, TabStatus status) {
  switch (link.kind) {
    case TerminalLinkKind::url: {
      // The parse only checks the address; the link's text is passed on unchanged.
      const GUriPtr uri(g_uri_parse(link.target.c_str(), G_URI_FLAGS_NONE, nullptr));
      if (!uri) return {};
      return OpenTerminalWebLink{link.target, tab.hostId};
    }
    case TerminalLinkKind::path: {
      HostFileOrigin origin{.hostId = tab.hostId, .projectId = tab.projectId, .projectPath = tab.path};
      if (tab.agentSession) {
        origin.sessionKind = "agent";
        origin.sessionId = tab.agentSession->id;
        origin.ownerKey = composerPreviewOwnerForSession(
            AgentSessionKey{tab.agentSession->agent, tab.hostId, tab.agentSession->piFlavor, tab.agentSession->id});
      } else {
        // Without an agent session, the tab's own id keys the owner.
        origin.ownerKey = "tab:" + tab.id;
      }
      return OpenTerminalPath{std::move(origin), lineOf(link.line), link.target};
    }
    case TerminalLinkKind::command:
      // A command needs both an attached terminal to type into and an agent to receive it.
      if (status != TabStatus::attached || !tab.agentSession) return {};
      return PasteTerminalCommand{link.target};
    case TerminalLinkKind::ambiguousSlash:
      return ChooseTerminalSlashAction{link.target};
  }
  return {};
}

TerminalLink chosenSlashLink(const TerminalLink& slash, bool insertIntoTerminal) {
  return TerminalLink{insertIntoTerminal ? TerminalLinkKind::command : TerminalLinkKind::path, slash.target,
                      std::nullopt, slash.spans};
}

const std::set<std::string>& terminalLinkCommands(const OpenTab& tab) {
  // Static, so the returned reference stays valid after the call.
  static const std::set<std::string> none;
  if (!tab.agentSession) return none;
  const auto& commands = terminalCommands();
  const auto found = commands.find(tab.agentSession->agent);
  return found != commands.end() ? found->second : none;
}

}  // namespace vessa
