/*
 * Checks two pure functions that choose what the session list says around its rows: one status
 * case, and one hint for an empty list. Each test is a table whose rows often set several
 * conditions at once, so the expected value shows which one wins. For the status the order is host
 * down, restoring, searching, then failed search.
 */
#include "state/session_list_pane/session_list_regions.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

TEST(SessionListStatusRegion, shows_the_first_case_that_applies) {
  using enum SessionListStatusCase;
  using Failure = SessionListTransportFailure;
  struct Case {
    const char* what;
    std::optional<Failure> failure;
    std::optional<ConnPhase> phase;
    std::optional<std::int64_t> lastSuccess;
    std::optional<Failure> lastFailure;
    // The four flags are filled by position in the table, so their order here must match the rows.
    bool searchLoading, searchFailed, hasRows, nothingAtAll;
    std::optional<std::string> restoring;
    SessionListStatus expect;
  };
  // Having rows selects the inline form of host-down and discovery errors; without rows the full
  // form is used. A timeout is ignored once a success is recorded, as with 1000 and no last
  // failure, but shows again if the last round failed too.
  const Case cases[] = {
      {"idle", {}, {}, {}, {}, false, false, true, false, {}, {none}},
      {"host not connected, cached rows", Failure::hostNotConnected, {}, {}, {}, false, false, true, false, {}, {hostDownInline}},
      {"dropped link, no rows", Failure::closedTransport, {}, {}, {}, false, false, false, false, {}, {hostDown, true}},
      {"gave up beats restoring", {}, ConnPhase::gaveUp, {}, {}, true, false, false, true, "s", {hostDown}},
      {"policy blocked", {}, ConnPhase::policyBlocked, {}, {}, false, false, true, false, {}, {hostDownInline}},
      {"restoring beats searching", {}, {}, {}, {}, true, true, false, true, "s", {restoring}},
      {"searching beats a failed search", {}, {}, {}, {}, true, true, true, false, {}, {searching}},
      {"search failed", {}, {}, {}, {}, false, true, true, false, {}, {searchFailed}},
      {"first sync beats a timeout", Failure::timeout, {}, {}, {}, false, false, false, true, {}, {initialLoading}},
      {"timeout with rows", Failure::timeout, {}, {}, {}, false, false, true, false, {}, {discoveryErrorInline}},
      {"timeout without rows", Failure::other, {}, {}, {}, false, false, false, false, {}, {discoveryError}},
      {"answered by a later success", Failure::timeout, {}, 1000, {}, false, false, true, false, {}, {none}},
      {"success but the last round failed", Failure::timeout, {}, 1000, Failure::timeout, false, false, true, false, {},
       {discoveryErrorInline}},
  };
  for (const auto& c : cases) {
    SessionListStatusInputs inputs{.searchLoading = c.searchLoading,
                                   .searchFailed = c.searchFailed,
                                   .hasRows = c.hasRows,
                                   .nothingAtAll = c.nothingAtAll,
                                   .restoringId = c.restoring};
    inputs.transport.failure = c.failure;
    inputs.transport.connPhase = c.phase;
    inputs.transport.refresh.lastSuccessAtMs = c.lastSuccess;
    inputs.transport.refresh.lastFailure = c.lastFailure;
    // Compares the whole status, so the second value, set for the dropped link alone, is checked
    // along with the case.
    EXPECT_EQ(sessionListStatus(inputs), c.expect) << c.what;
  }
}

TEST(SessionListEmptyRegion, picks_the_hint_of_the_filter_the_search_or_the_first_run) {
  using enum SessionListEmptyCase;
  struct Case {
    const char* what;
    SessionListEmptyInputs inputs;
    SessionListEmptyCase expect;
  };
  // A hint needs a settled answer: the starred and follow-up filters wait for roles, a query waits
  // for its search, and the first-run checklist needs a list known to be empty with no launch this
  // run. The filter is considered before the query, so "followUp" with "x" gives noFollowUps
  // although no search has answered.
  const Case cases[] = {
      {"known empty, first run", {.knownEmpty = true}, firstRunChecklist},
      {"after a launch this run", {.knownEmpty = true, .launchedThisRun = true}, none},
      {"not known empty", {}, none},
      {"search still loading", {.query = "x", .knownEmpty = true}, none},
      {"search found nothing", {.query = "x", .searchAnswered = true, .searchFoundNothing = true}, noMatches},
      {"starred, roles loading", {.filter = "starred", .knownEmpty = true}, none},
      {"starred", {.filter = "starred", .rolesLoaded = true}, noStarred},
      {"follow-up", {.filter = "followUp", .query = "x", .rolesLoaded = true}, noFollowUps},
  };
  for (const auto& c : cases) EXPECT_EQ(sessionListEmptyCase(c.inputs), c.expect) << c.what;
}

}  // namespace
}  // namespace vessa
