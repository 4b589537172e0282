#pragma once

// The rows of a project's agent session list as plain values: which row
// sits where (row 0 at the bottom), under which key, which rows may share a
// grid line and which row the list keeps in view.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "core/base/instant.h"
#include "domain/discovery/agent_session_ref.h"
#include "domain/host_sessions/tmux_session.h"
#include "domain/session_catalog/catalog_session_list_entry.h"
#include "domain/session_list/project_starred_session_ids.h"
#include "domain/host_sessions/session_list_role.h"
#include "domain/session_search/session_search.h"
#include "state/launcher/new_session_reaching.h"
#include "state/session_list/session_list_state.h"

namespace vessa {

inline constexpr const char* kNewSessionRowKey = "new-session-card";
inline constexpr const char* kListStatusRowKey = "list-status";
inline constexpr const char* kListFooterRowKey = "list-footer";
inline constexpr const char* kPinnedHeaderRowKey = "pinned-header";
inline constexpr const char* kEmptyHintRowKey = "empty-hint";

std::string agentRowKey(const std::string& hostId, const AgentSessionRef& ref);
std::string projectTmuxRowKey(const std::string& name);
std::string pendingRowKey(const std::string& launchId);
std::string timeDividerRowKey(int bucket);

// A session of the mixed list: an agent session or a plain tmux session.
using ListedSession = std::variant<AgentSessionRef, TmuxSession>;

// The sessions the catalog entries name, in the entries' order; entries
// naming nothing given are skipped, and sessions no entry names are left
// out. A later ref or tmux session under the same identity wins.
std::vector<ListedSession> orderProjectSessionsFromCatalog(const std::vector<AgentSessionRef>& refs,
                                                           const std::vector<CatalogSessionListEntry>& entries,
                                                           const std::vector<TmuxSession>& tmuxSessions);

// "starred" and "followUp" filter; anything else shows every role.
std::optional<SessionListRole> sessionListRoleFilter(const std::string& filter);

struct AgentListInputs {
  std::string hostId;
  ProjectNavSelection selection;
  std::optional<std::string> selectedTabId;
  // Launches in progress still shown as pending rows, in their order.
  std::vector<NewSessionReaching> pending;
  // None while the roles load.
  std::optional<ProjectStarredSessionIds> roles;
  bool revealHidden = false;
  std::string query;
  // The last known hits of a non-empty query.
  std::optional<SessionSearchResults> searchResults;
  std::vector<AgentSessionRef> refs;
  // The project's plain terminal sessions (claimed and pending ones left
  // out).
  std::vector<TmuxSession> visibleTmux;
  std::vector<CatalogSessionListEntry> entries;
  bool pinnedExpanded = false;
  // A catalog page row exists for the project.
  bool hasPageRow = false;
  bool knownEmpty = false;
  Instant now = Instant::fromMicrosecondsSinceEpoch(0, true);
};

enum class AgentListRowKind {
  newSession,
  status,
  pinnedHeader,
  timeDivider,
  agentSession,
  tmuxSession,
  pendingLaunch,
  emptyHint,
  footer,
};

struct AgentListRow {
  AgentListRowKind kind = AgentListRowKind::status;
  std::string key;
  // A divider's bucket and its count of sessions up to that bucket.
  int bucket = 0;
  int count = 0;
  std::optional<AgentSessionRef> ref;
  std::optional<TmuxSession> tmux;
  std::optional<NewSessionReaching> launch;
  // A pending launch that is the selection.
  bool selected = false;

  bool operator==(const AgentListRow&) const = default;
};

struct PinnedHeaderState {
  int total = 0;
  int shown = 0;
  bool allShown = false;
  // Offers to expand or collapse; never while a search shows them all.
  bool collapsible = false;

  bool operator==(const PinnedHeaderState&) const = default;
};

struct AgentListModel {
  std::vector<AgentListRow> rows;
  std::set<std::string> gridEligible;
  std::optional<std::string> anchorKey;
  std::optional<PinnedHeaderState> pinnedHeader;
  std::optional<SessionListRole> roleFilter;
  std::optional<std::string> restoringId;
  bool hasRows = false;
  bool nothingAtAll = false;
  bool knownEmpty = false;
  bool pendingSelected = false;
  bool newSelected = false;
  // Pinned, then starred, then follow-up agent ids: restored first.
  std::vector<std::string> restorePriority;

  bool operator==(const AgentListModel&) const = default;
};

AgentListModel buildAgentListModel(const AgentListInputs& inputs);

}  // namespace vessa
