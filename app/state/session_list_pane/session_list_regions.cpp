/*
 * Turns facts already gathered about a session list into the hint to show, keeping no state of its
 * own. One function ranks the transport, restore, search and loading conditions and returns the
 * first that holds; another picks the hint for an empty list from the filter, the query and what
 * is loaded. The rest derive string keys from a status case or a page cursor.
 */
#include "state/session_list_pane/session_list_regions.h"

namespace vessa {

SessionListStatus sessionListStatus(const SessionListStatusInputs& inputs) {
  using enum SessionListStatusCase;
  const auto& transport = inputs.transport;
  const auto failure = transport.failure;
  const bool reconnecting = failure == SessionListTransportFailure::closedTransport;
  const bool hostDownNow = failure == SessionListTransportFailure::hostNotConnected || reconnecting ||
                           transport.connPhase == ConnPhase::gaveUp ||
                           transport.connPhase == ConnPhase::policyBlocked;
  // A dropped link counts as a down host but also sets reconnecting: closedTransport with rows
  // gives {hostDownInline, true}, without rows {hostDown, true}.
  if (hostDownNow) return {inputs.hasRows ? hostDownInline : hostDown, reconnecting};
  if (inputs.restoringId) return {restoring};
  if (inputs.searchLoading) return {searching};
  if (inputs.searchFailed) return {searchFailed};
  if (inputs.nothingAtAll) return {initialLoading};
  // A success time alone is not enough, because a later failure leaves it in place. With
  // lastSuccessAtMs at 5000 and lastFailure set, the discovery error still shows.
  const bool answeredBySuccess = transport.refresh.lastSuccessAtMs && !transport.refresh.lastFailure;
  if (failure && !answeredBySuccess) return {inputs.hasRows ? discoveryErrorInline : discoveryError};
  return {none};
}

std::string sessionListStatusKey(SessionListStatusCase kind) {
  // A down host and a discovery error share a key within the inline form and within the full form,
  // so moving between those two cases leaves the key unchanged.
  switch (kind) {
    case SessionListStatusCase::hostDownInline:
    case SessionListStatusCase::discoveryErrorInline:
      return "discovery-error-inline";
    case SessionListStatusCase::hostDown:
    case SessionListStatusCase::discoveryError:
      return "discovery-error";
    case SessionListStatusCase::restoring:
      return "restoring-session";
    case SessionListStatusCase::searching:
      return "searching";
    case SessionListStatusCase::searchFailed:
      return "search-error";
    case SessionListStatusCase::initialLoading:
      return "initial-loading";
    case SessionListStatusCase::none:
      break;
  }
  return "list-status-none";
}

SessionListEmptyCase sessionListEmptyCase(const SessionListEmptyInputs& inputs) {
  // Role filters are settled before the query, so a search under "starred" still gives noStarred.
  // No row count is read here: the result names the fitting hint and does not prove that the list
  // is empty.
  if (inputs.filter == "starred" || inputs.filter == "followUp") {
    if (!inputs.rolesLoaded) return SessionListEmptyCase::none;
    return inputs.filter == "starred" ? SessionListEmptyCase::noStarred : SessionListEmptyCase::noFollowUps;
  }
  if (!inputs.query.empty()) {
    return inputs.searchAnswered && inputs.searchFoundNothing ? SessionListEmptyCase::noMatches
                                                              : SessionListEmptyCase::none;
  }
  return inputs.knownEmpty && !inputs.launchedThisRun ? SessionListEmptyCase::firstRunChecklist
                                                      : SessionListEmptyCase::none;
}

std::string catalogLoadMoreKey(const std::optional<std::string>& cursor) {
  return "catalog-load-older-" + cursor.value_or("null");
}

}  // namespace vessa
