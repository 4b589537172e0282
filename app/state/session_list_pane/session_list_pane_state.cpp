/*
 * Builds one immutable value for a project's agent session list, watching its sources so that a
 * change in one of them leads to a new build. The readings first fill AgentListInputs, which
 * buildAgentListModel turns into rows. The status is chosen after that, because it needs the
 * model's hasRows, nothingAtAll and restoringId. The empty hint, the footer and the timer data
 * follow, and the search and the host health are watched only when they matter.
 */
#include "state/session_list_pane/session_list_pane_state.h"

#include "core/async/event_loop.h"
#include "domain/session_catalog/session_projection.h"
#include "state/auth/project_scope.h"
#include "state/hidden_sessions/hidden_sessions_reveal.h"
#include "state/navigation/nav_context.h"
#include "state/session_catalog/reactive_session_catalog.h"
#include "state/session_list/session_list_state.h"
#include "state/session_list/session_list_transport.h"
#include "state/session_list_pane/session_list_effects.h"
#include "state/session_search/session_search.h"
#include "state/starred_sessions/starred_sessions.h"

namespace vessa {

std::shared_ptr<const SessionListPaneState> buildSessionListPaneState(Ref ref, const SessionListEffectKey& key) {
  SessionListPaneState pane;
  AgentListInputs inputs{.hostId = key.catalogKey.hostId};
  inputs.now = EventLoop::current().clock().now();
  inputs.selection = *ref.watch(projectNavSelectionProvider(key.projectId));
  inputs.selectedTabId = *ref.watch(selectedTabIdProvider);
  inputs.pending = *ref.watch(sessionListPendingReachingProvider(key));
  const auto profileId = *ref.watch(projectScopeProfileIdProvider);
  // Roles stay unset until their provider has a value, which differs from loaded but empty:
  // rolesLoaded below comes from this and holds back the starred and follow-up hints.
  if (const auto* roles = ref.watch(projectStarredSessionIdsProvider({profileId, key.projectId})).valueOrNull()) {
    inputs.roles = *roles;
  }
  inputs.revealHidden = *ref.watch(hiddenSessionsRevealProvider);
  const auto queries = ref.watch(sessionSearchQueryProvider);
  if (const auto found = queries->find(key.projectKey); found != queries->end()) inputs.query = found->second;
  bool searchLoading = false;
  bool searchFailed = false;
  // Without a query no search is requested and both flags stay false, so the status can't report a
  // search.
  if (!inputs.query.empty()) {
    const auto results = ref.watch(sessionSearchRequestResultsProvider({key.projectKey, inputs.query}));
    if (const auto* value = results.valueOrNull()) inputs.searchResults = *value;
    searchLoading = results.isLoading();
    // An error counts only once loading has ended, so a retry after a failure shows as searching,
    // not as failed.
    searchFailed = results.hasError() && !results.isLoading();
  }
  const auto refs = ref.watch(projectSessionRefsProvider(key.catalogKey));
  inputs.refs = refs->refs;
  const auto tmux = ref.watch(projectTmuxSessionsProvider(key.catalogKey));
  // Takes the tmux names from all launches of the project, not just the pending ones, and leaves
  // out absent or empty names so that the projection never gets an empty string to match.
  std::set<std::string> launchNames;
  for (const auto& launch : ref.watch(projectReachingStatesProvider(key.projectId))->launches) {
    if (launch.tmuxSessionName && !launch.tmuxSessionName->empty()) launchNames.insert(*launch.tmuxSessionName);
  }
  if (const auto* sessions = tmux.valueOrNull()) {
    inputs.visibleTmux = buildProjectSessionProjection(inputs.refs, *sessions, launchNames).visible;
  }
  const auto structure = ref.watch(projectCatalogSessionStructureProvider(key.catalogKey));
  inputs.entries = structure->entries;
  const auto nav = ref.watch(navFinalProvider);
  // The flag counts only while this project is the active one and the active item is not a
  // profile; otherwise the model is built with pinnedExpanded false.
  inputs.pinnedExpanded = nav->activeNavItemKind != "profile" && nav->activeProjectId == key.projectId && nav->pinnedExpanded;
  const auto page = ref.watch(catalogProjectPageStateProvider(key.catalogKey));
  inputs.hasPageRow = page->page.has_value();
  inputs.knownEmpty = *ref.watch(sessionListProjectEmptyProvider(key));

  pane.model = buildAgentListModel(inputs);
  pane.filter = inputs.selection.filter;
  pane.query = inputs.query;
  pane.searchResults = inputs.searchResults;
  const auto transport = ref.watch(sessionListTransportProvider(key.projectKey));
  pane.status = sessionListStatus({.transport = *transport,
                                   .searchLoading = searchLoading,
                                   .searchFailed = searchFailed,
                                   .hasRows = pane.model.hasRows,
                                   .nothingAtAll = pane.model.nothingAtAll,
                                   .restoringId = pane.model.restoringId});
  // A value held while a request is still loading is not an answer, so searchAnswered needs both a
  // value and no loading. A result has found nothing only when ids and byPath are both empty.
  pane.emptyCase = sessionListEmptyCase({.filter = inputs.selection.filter,
                                         .query = inputs.query,
                                         .searchAnswered = inputs.searchResults.has_value() && !searchLoading,
                                         .searchFoundNothing = inputs.searchResults && inputs.searchResults->ids.empty() &&
                                                               inputs.searchResults->byPath.empty(),
                                         .knownEmpty = inputs.knownEmpty,
                                         .launchedThisRun = *ref.watch(launchedThisRunProvider),
                                         .rolesLoaded = inputs.roles.has_value()});
  if (page->page) {
    pane.footer.hasMore = page->page->hasMore;
    pane.footer.cursor = page->page->nextCursorJson;
  }
  pane.footer.stale = transport->stale;
  // Health is watched only for a stale list. For an unknown host the name stays empty and the
  // reason unset.
  if (pane.footer.stale) {
    const auto health = ref.watch(sessionListHostHealthProvider(key.catalogKey.hostId));
    if (health->known) {
      pane.footer.hostName = health->name;
      pane.footer.offlineReason = health->reason;
    }
  }
  for (const auto& entry : structure->entries) pane.sortTimes.push_back(entry.sortTime);
  pane.promptLeaseBoundary = *ref.watch(projectPromptLeaseBoundaryProvider(key.catalogKey));
  return std::make_shared<const SessionListPaneState>(std::move(pane));
}

const ProviderFamily<Provider<const SessionListPaneState>, SessionListEffectKey> sessionListPaneStateProvider(
    "sessionListPaneState", buildSessionListPaneState, {.autoDispose = true});
// Registered without the autoDispose option that the pane state sets, since the flag has to last
// for the run.
const NotifierProvider<LaunchedThisRunNotifier> launchedThisRunProvider("launchedThisRun");

}  // namespace vessa
