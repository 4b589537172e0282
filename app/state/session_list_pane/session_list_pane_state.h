#pragma once

// Everything a project's agent session list draws, gathered from the
// catalog, the navigation, the roles, the search and the launches in
// progress into one value that changes only when something shown does.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/instant.h"
#include "core/providers/providers.h"
#include "domain/diagnostics/host_offline_reason.h"
#include "state/session_list_pane/agent_list_rows.h"
#include "state/session_list_pane/session_list_regions.h"
#include "state/session_list_pane/session_reaching_states.h"

namespace vessa {

struct SessionListFooterState {
  bool hasMore = false;
  std::optional<std::string> cursor;
  bool stale = false;
  // Known host with a reason: the offline hint explains it.
  std::string hostName;
  std::optional<HostOfflineReason> offlineReason;

  bool operator==(const SessionListFooterState&) const = default;
};

struct SessionListPaneState {
  AgentListModel model;
  std::string filter = "all";
  std::string query;
  std::optional<SessionSearchResults> searchResults;
  SessionListStatus status;
  SessionListEmptyCase emptyCase = SessionListEmptyCase::none;
  SessionListFooterState footer;
  // The catalog's sort times, for the bucket timer.
  std::vector<std::optional<Instant>> sortTimes;
  std::optional<Instant> promptLeaseBoundary;

  bool operator==(const SessionListPaneState&) const = default;
};

// "now" is read at each recomputation; the pane's timers recompute it when
// a bucket bound or a prompt lease passes.
std::shared_ptr<const SessionListPaneState> buildSessionListPaneState(Ref ref, const SessionListEffectKey& key);
extern const ProviderFamily<Provider<const SessionListPaneState>, SessionListEffectKey> sessionListPaneStateProvider;

// Set by the launcher when the user starts a session, for the rest of the
// run: the first-run checklist no longer shows.
class LaunchedThisRunNotifier : public Notifier<bool> {
 public:
  bool build() override { return false; }
  void set() {
    if (!state()) setState(true);
  }
};
extern const NotifierProvider<LaunchedThisRunNotifier> launchedThisRunProvider;

}  // namespace vessa
