#pragma once

// Which hint the fixed rows of a session list show, decided apart from the
// views that draw them.

#include <optional>
#include <string>

#include "state/session_list/session_list_transport.h"

namespace vessa {

enum class SessionListStatusCase {
  none,
  hostDownInline,
  hostDown,
  restoring,
  searching,
  searchFailed,
  initialLoading,
  discoveryErrorInline,
  discoveryError,
};

struct SessionListStatusInputs {
  SessionListTransport transport;
  bool searchLoading = false;
  bool searchFailed = false;
  // The pane shows agent sessions, plain tmux sessions or launches.
  bool hasRows = false;
  bool nothingAtAll = false;
  std::optional<std::string> restoringId;
};

struct SessionListStatus {
  SessionListStatusCase kind = SessionListStatusCase::none;
  // The dropped link is named as such; every other failure as the host not
  // being connected.
  bool reconnecting = false;

  bool operator==(const SessionListStatus&) const = default;
};

// The first case that applies: a down host, restoring the selection,
// searching, a failed search, the first sync, then a discovery failure that
// no later success has answered.
SessionListStatus sessionListStatus(const SessionListStatusInputs& inputs);
// Swaps the view whenever the case changes.
std::string sessionListStatusKey(SessionListStatusCase kind);

enum class SessionListEmptyCase { none, noMatches, firstRunChecklist, noStarred, noFollowUps };

struct SessionListEmptyInputs {
  std::string filter = "all";
  std::string query;
  // The search has delivered its answer for the query.
  bool searchAnswered = false;
  bool searchFoundNothing = false;
  bool knownEmpty = false;
  // A session was started from the launcher during this run.
  bool launchedThisRun = false;
  bool rolesLoaded = false;
};

SessionListEmptyCase sessionListEmptyCase(const SessionListEmptyInputs& inputs);

// "catalog-load-older-" and the cursor, "null" without one: each page gets a
// trigger of its own, so it fires once per page.
std::string catalogLoadMoreKey(const std::optional<std::string>& cursor);

}  // namespace vessa
