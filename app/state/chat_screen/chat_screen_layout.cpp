/*
 * Decides from plain values which session the screen shows, which bar sits below it and what a
 * sub-agent call opens. A tab's own session settles the first question alone; the project's list
 * is read only for a tab without one. The functions keep no state between calls, so equal inputs
 * give equal answers.
 */
#include "state/chat_screen/chat_screen_layout.h"

#include "domain/discovery_codex/spawned_session_link.h"
#include "domain/discovery_claude/claude_session_meta.h"
#include "state/terminal/open_tabs.h"

namespace vessa {

ChatScreenSession chatScreenSession(const OpenTab& tab, const ProjectSessionsSeen& project) {
  ChatScreenSession shown;
  if (tab.agentSession) {
    // Without a transcript path yet there is nothing to read.
    shown.kind = tabHasChat(tab) ? ChatScreenSessionKind::session : ChatScreenSessionKind::spinner;
    if (tabHasChat(tab)) shown.session = tab.agentSession;
    return shown;
  }
  shown.fromProject = true;
  // A reload keeps what the last list gave.
  if (project.sessions) {
    if (project.sessions->empty()) {
      shown.kind = ChatScreenSessionKind::noSessions;
    } else {
      shown.kind = ChatScreenSessionKind::session;
      shown.session = project.sessions->front();
    }
    return shown;
  }
  // Reached only without a list: a failure shows its message, and everything else counts as still
  // loading.
  shown.kind = project.failed ? ChatScreenSessionKind::couldNotFind : ChatScreenSessionKind::spinner;
  return shown;
}

bool tabHasChat(const OpenTab& tab) { return tab.agentSession && !tab.agentSession->filePath.empty(); }

ChatScreenBar chatScreenBar(std::size_t drillDepth, const std::optional<SessionSearchJump>& jump,
                            const std::optional<ChatSearchNav>& nav, bool fromProject) {
  ChatScreenBar bar;
  if (drillDepth > 0) {
    bar.kind = ChatScreenBarKind::backBar;
    // Depth 1 is the first level; depth 2 and deeper are not.
    bar.firstLevel = drillDepth < 2;
    return bar;
  }
  if (!fromProject && jump && nav) {
    bar.kind = ChatScreenBarKind::searchBar;
    // These are the bounds of previousSearchCursor and nextSearchCursor; change them together, or
    // an arrow is offered that has no target.
    bar.hasPrevious = nav->cursor >= 1;
    bar.hasNext = nav->cursor < nav->total - 1;
  }
  return bar;
}

std::optional<SubagentDrill> subagentDrillFor(const AgentSessionRef& base, const ToolCallBlock& call,
                                              const std::vector<AgentSessionRef>& spawned) {
  // An empty agent id names no transcript, so such a call falls through to the match among the
  // spawned sessions.
  if (call.kind == ToolKind::subagent && call.agentId && !call.agentId->empty()) {
    AgentSessionRef drilled;
    drilled.agent = base.agent;
    drilled.id = *call.agentId;
    drilled.filePath = claudeSubagentTranscriptPath(base.filePath, *call.agentId);
    drilled.title = call.title;
    drilled.activityState = SessionActivityState::completed;
    drilled.runningTaskCount = 0;
    return SubagentDrill{std::move(drilled)};
  }
  if (auto match = matchSpawnedSession(call, spawned)) return SubagentDrill{std::move(*match)};
  return std::nullopt;
}

}  // namespace vessa
