#pragma once

// What the chat screen shows, decided without GTK: which session a tab
// names (or what stands in while a project-only tab finds one), the bar
// under the timelines, and the drill-down entry a sub-agent call opens.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/chat/chat_models.h"
#include "domain/discovery/agent_session_ref.h"
#include "state/session_search/chat_search_maps.h"
#include "state/timeline/subagent_drilldown.h"

namespace vessa {

struct OpenTab;

enum class ChatScreenSessionKind {
  session,
  // A project-only tab whose session list is still loading.
  spinner,
  // "Couldn't find sessions. Try again."
  couldNotFind,
  // "No agent sessions on this project." / "Start one from New session."
  noSessions,
};

struct ChatScreenSession {
  ChatScreenSessionKind kind = ChatScreenSessionKind::spinner;
  std::optional<AgentSessionRef> session;
  // The session is the project's first, not one the tab names.
  bool fromProject = false;
  bool operator==(const ChatScreenSession&) const = default;
};

// The project's sessions as the screen reads them: none while the list has
// not come yet.
struct ProjectSessionsSeen {
  bool loading = false;
  bool failed = false;
  std::optional<std::vector<AgentSessionRef>> sessions;
};

ChatScreenSession chatScreenSession(const OpenTab& tab, const ProjectSessionsSeen& project);

// An agent tab whose session has a transcript path has a chat to show.
bool tabHasChat(const OpenTab& tab);

enum class ChatScreenBarKind { composer, searchBar, backBar };

struct ChatScreenBar {
  ChatScreenBarKind kind = ChatScreenBarKind::composer;
  // Search bar: the arrows offered.
  bool hasPrevious = false;
  bool hasNext = false;
  // Back bar: one level down only.
  bool firstLevel = false;
  bool operator==(const ChatScreenBar&) const = default;
};

// A drill-down hides search and composer; a search shows its bar only while
// both its jump and its navigation record exist. A project-only tab has no
// search bar.
ChatScreenBar chatScreenBar(std::size_t drillDepth, const std::optional<SessionSearchJump>& jump,
                            const std::optional<ChatSearchNav>& nav, bool fromProject);

// The entry a sub-agent call of `base` opens: its own transcript beside the
// base one for a call naming an agent id, else the spawned session it
// matches; none without either.
std::optional<SubagentDrill> subagentDrillFor(const AgentSessionRef& base, const ToolCallBlock& call,
                                              const std::vector<AgentSessionRef>& spawned);

}  // namespace vessa
