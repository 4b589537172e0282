#pragma once

// The rows of a host's unsorted tmux sessions: the new-session card, the
// filter hint, the pinned group and one card per session.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "domain/host_sessions/tmux_session.h"
#include "domain/session_list/project_starred_session_ids.h"
#include "domain/host_sessions/session_list_role.h"
#include "state/session_list/session_list_state.h"

namespace vessa {

struct TmuxListInputs {
  std::string hostId;
  ProjectNavSelection selection;
  std::optional<std::string> selectedTabId;
  std::optional<ProjectStarredSessionIds> roles;
  bool revealHidden = false;
  std::vector<TmuxSession> sessions;
  // The new-session dialog is open.
  bool creating = false;
};

enum class TmuxListRowKind { newSession, filterHint, pinnedHeader, session };

struct TmuxListRow {
  TmuxListRowKind kind = TmuxListRowKind::session;
  std::string key;
  std::optional<TmuxSession> session;
  bool selected = false;
  bool gridEligible = false;

  bool operator==(const TmuxListRow&) const = default;
};

struct TmuxListModel {
  std::vector<TmuxListRow> rows;
  std::optional<SessionListRole> roleFilter;
  int pinnedCount = 0;
  // The row kept in view: "tmux/" and the selected session's name, or the
  // new-session card while the dialog is open and nothing is selected.
  std::optional<std::string> anchorKey;
  std::optional<std::size_t> anchorIndex;

  bool operator==(const TmuxListModel&) const = default;
};

// Sessions newest activity first. The unsorted list selects by tmux
// session id; an open tab selects by name, so equal names select together.
TmuxListModel buildTmuxListModel(const TmuxListInputs& inputs);

}  // namespace vessa
