/*
 * Tests the rules that decide what happens when navigation rows from an account meet the local
 * ones. A remote row is first reduced to a version and an origin, then compared with the local
 * version and its pending edits, which leads to applying it, keeping the local row, recording the
 * version or queueing the local row. Further rules order the project rows, tell whether a row
 * mentions the file browser and decide when a missing selected project is repaired. The rules work
 * on the values passed in, the current time included, so the cases need no store or clock.
 */
#include "domain/navigation/navigation_remote_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/base/errors.h"

namespace vessa {
namespace {

constexpr char kThis[] = "install-this";
constexpr char kOther[] = "install-other";
// The form matters: a local project row is queued for an account without navigation only if its id
// is a UUID, which p1 below is not.
constexpr char kProject[] = "3f1c2b9e-5d7a-4c1e-9b2f-0a8d6e4c3b21";

using Action = NavigationMergeAction;
using Decision = NavigationRemoteDecision;

TEST(NavigationRemoteDecision, an_account_row_is_told_apart_and_merged_by_origin_pending_and_version) {
  // The last two values are the pending flag and the version; the cases below vary mainly these.
  LocalActiveNavigation pendingProject{"project", kProject, "devices", true, 4};
  LocalActiveNavigation syncedAt3{"project", kProject, "devices", false, 3};
  LocalActiveNavigation syncedAt4{"project", kProject, "devices", false, 4};
  LocalActiveNavigation profileAt0{"profile", std::nullopt, "appearance", false, 0};
  LocalActiveNavigation defaultRow;
  LocalActiveNavigation localProject{"project", "p1", "devices", true, 0};
  struct Case {
    const char* name;
    std::optional<LocalActiveNavigation> local;
    std::optional<std::string> origin;
    std::int64_t remoteVersion;
    bool remoteWins;
    // The decision does not take remoteWins into account and the action does, so a row can be
    // classed as pending and still be overwritten.
    Decision decision;
    Action action;
  };
  // Origin is looked at first: a row this installation uploaded is an echo even over pending
  // edits, and only its version is recorded. Pending edits come next, then the version, where 4
  // over 3 applies and 4 over 4 is stale. If the remote wins, an equal version is enough to
  // replace a pending row at 4, but 3 is still ignored. Remote version 0 without an origin means
  // an account with no navigation; a local row that differs from the default is then queued,
  // pending or not.
  const std::vector<Case> cases = {
      {"own upload over a pending row is an echo", pendingProject, kThis, 5, false, Decision::echo,
       Action::recordVersion},
      {"own upload on a remote-wins merge is still an echo", syncedAt4, kThis, 5, true, Decision::echo,
       Action::recordVersion},
      {"another device over a pending row", pendingProject, kOther, 5, false, Decision::pending, Action::keep},
      {"local 3, remote 4", syncedAt3, kOther, 4, false, Decision::apply, Action::apply},
      {"local 4, remote 4", syncedAt4, kOther, 4, false, Decision::stale, Action::keep},
      {"no origin, newer", syncedAt3, std::nullopt, 4, false, Decision::apply, Action::apply},
      {"no local row", std::nullopt, kOther, 1, false, Decision::apply, Action::apply},
      {"remote wins: equal version over pending", pendingProject, kOther, 4, true, Decision::pending, Action::apply},
      {"remote wins: lower version ignored", pendingProject, kOther, 3, true, Decision::pending, Action::keep},
      {"remote wins: newer over pending", pendingProject, kOther, 6, true, Decision::pending, Action::apply},
      {"account without navigation, local UUID project queued", pendingProject, std::nullopt, 0, true,
       Decision::pending, Action::queueLocal},
      {"account without navigation, local profile pane queued", profileAt0, std::nullopt, 0, true,
       Decision::stale, Action::queueLocal},
      {"account without navigation, default row left", defaultRow, std::nullopt, 0, true, Decision::stale,
       Action::keep},
      {"account without navigation, non-UUID project left", localProject, std::nullopt, 0, true,
       Decision::pending, Action::keep},
      {"version 0 without remote wins is stale", syncedAt3, kOther, 0, false, Decision::stale, Action::keep},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool pending = c.local && c.local->pending;
    // A missing local row counts as version 0 with nothing pending, so remote version 1 is already
    // newer.
    const std::int64_t version = c.local ? c.local->version : 0;
    EXPECT_EQ(navigationRemoteDecision(kThis, pending, version, c.origin, c.remoteVersion), c.decision);
    EXPECT_EQ(activeNavigationMergeAction(kThis, c.local, c.origin, c.remoteVersion, c.remoteWins), c.action);
  }
}

// Drafts differ from the active navigation row in two ways: the own origin is an echo only if a
// local row exists to take the version, and a newer remote draft is passed on even over local
// edits.
TEST(NavigationRemoteDecision, a_draft_without_a_local_row_is_never_an_echo_and_a_newer_one_meets_local_edits) {
  struct Case {
    const char* name;
    std::optional<LocalDraftStamp> local;
    std::optional<std::string> origin;
    std::int64_t remoteVersion;
    bool remoteWins;
    Action action;
  };
  // The stamp holds the pending flag, the version and whether the row is being edited. Remote 2
  // over local 1 applies in all these states unless it is an echo, while remote 2 over local 2
  // leaves a pending or edited row alone. Letting the remote win does not help an older draft, as
  // 2 against 3 shows.
  const std::vector<Case> cases = {
      {"own origin without a local row is applied", std::nullopt, kThis, 2, false, Action::apply},
      {"own origin with a local row is an echo", LocalDraftStamp{true, 1, false}, kThis, 2, false,
       Action::recordVersion},
      {"newer over a pending row goes to the store", LocalDraftStamp{true, 1, false}, kOther, 2, false,
       Action::apply},
      {"newer over a row being edited goes to the store", LocalDraftStamp{false, 1, true}, kOther, 2, false,
       Action::apply},
      {"equal version over a pending row stays", LocalDraftStamp{true, 2, false}, kOther, 2, false, Action::keep},
      {"equal version over a row being edited stays", LocalDraftStamp{false, 2, true}, kOther, 2, false,
       Action::keep},
      {"older on remote wins stays", LocalDraftStamp{false, 3, false}, kOther, 2, true, Action::keep},
      {"newer over a quiet row is applied", LocalDraftStamp{false, 1, false}, kOther, 2, false, Action::apply},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(draftMergeAction(kThis, c.local, c.origin, c.remoteVersion, c.remoteWins), c.action);
  }
}

// The active row may use either pair of names, the project row just the plain ones, so the nav_
// names alone give a stamp for the first and an error for the second.
TEST(NavigationRemoteRows, version_and_origin_are_read_under_either_name_and_a_wrong_type_is_refused) {
  struct Case {
    const char* name;
    const char* row;
    std::optional<RemoteRowStamp> active;
    std::optional<RemoteRowStamp> project;
  };
  // For the active row a wrong type under the plain name is passed over and the nav_ name is
  // tried; a wrong type there is refused. A numeric origin_installation_id therefore ends as no
  // origin, but a numeric nav_origin_installation_id throws. The project row has no second name,
  // so it refuses at once. A null origin is valid and means none, whereas a version must be
  // present and whole.
  const std::vector<Case> cases = {
      {"notice names", R"({"version":4,"origin_installation_id":"a"})", RemoteRowStamp{4, "a"},
       RemoteRowStamp{4, "a"}},
      {"download names", R"({"nav_version":7,"nav_origin_installation_id":"b"})", RemoteRowStamp{7, "b"},
       std::nullopt},
      {"version as text falls to nav_version", R"({"version":"4","nav_version":3})", RemoteRowStamp{3, {}},
       std::nullopt},
      {"version as text alone", R"({"version":"4","origin_installation_id":"a"})", std::nullopt, std::nullopt},
      {"origin null", R"({"version":2,"origin_installation_id":null})", RemoteRowStamp{2, {}},
       RemoteRowStamp{2, {}}},
      {"origin as a number", R"({"version":2,"origin_installation_id":9})", RemoteRowStamp{2, {}}, std::nullopt},
      {"nav origin as a number", R"({"nav_version":2,"nav_origin_installation_id":9})", std::nullopt,
       std::nullopt},
      {"fractional version", R"({"version":2.5})", std::nullopt, std::nullopt},
      {"no version", R"({"origin_installation_id":"a"})", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json row = parseJson(c.row);
    // An empty expectation means that reading the row must throw, not that it yields an empty
    // stamp.
    if (c.active) {
      EXPECT_EQ(activeRowStamp(row), *c.active);
    } else {
      EXPECT_THROW(activeRowStamp(row), FormatError);
    }
    if (c.project) {
      EXPECT_EQ(projectRowStamp(row), *c.project);
    } else {
      EXPECT_THROW(projectRowStamp(row), FormatError);
    }
  }
}

TEST(NavigationRemoteRows, the_active_project_row_moves_to_the_front_and_the_rest_keep_their_order) {
  const Json rows = parseJson(R"([{"project_id":"A"},{"project_id":"B"},{"project_id":"C"}])");
  struct Case {
    const char* name;
    std::optional<std::string> active;
    const char* expected;
  };
  // The active row is moved, not swapped: with C active, A, B, C becomes C, A, B, where a swap
  // would give C, B, A. An id that is not in the list changes nothing.
  const std::vector<Case> cases = {
      {"active last", "C", R"([{"project_id":"C"},{"project_id":"A"},{"project_id":"B"}])"},
      {"active in the middle", "B", R"([{"project_id":"B"},{"project_id":"A"},{"project_id":"C"}])"},
      {"active first", "A", R"([{"project_id":"A"},{"project_id":"B"},{"project_id":"C"}])"},
      {"absent id", "Z", R"([{"project_id":"A"},{"project_id":"B"},{"project_id":"C"}])"},
      {"no active project", std::nullopt, R"([{"project_id":"A"},{"project_id":"B"},{"project_id":"C"}])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(orderProjectRowsForMerge(rows, c.active), parseJson(c.expected));
  }
}

// The key counts and not its value, so an explicit null is a statement about the file browser,
// while a row without either key says nothing and should not be read as clearing it.
TEST(NavigationRemoteRows, only_a_row_with_a_file_browser_key_speaks_for_the_file_browser) {
  EXPECT_TRUE(remoteCarriesFileBrowserState(parseJson(R"({"file_browser_state":null})")));
  EXPECT_TRUE(remoteCarriesFileBrowserState(parseJson(R"({"file_browser_state_sealed":{"v":1}})")));
  EXPECT_FALSE(remoteCarriesFileBrowserState(parseJson(R"({"selected_session_id":"s"})")));
}

TEST(ShouldRepairSelectedProject, a_missing_project_is_kept_while_a_remote_pointer_is_fresh) {
  // A fixed time makes the ages below exact, so the 30-second limit can be tested right at its
  // edge.
  const Instant now = Instant::fromSecondsSinceEpoch(1'800'000'000, true);
  struct Case {
    const char* name;
    bool live;
    std::optional<Instant> pointer;
    bool repair;
  };
  // A live project is not repaired, whatever the pointer's age. A missing one is spared while the
  // pointer is younger than 30 s: 29.9 s still waits and exactly 30 s repairs. A pointer ahead of
  // the present time has a negative age and so counts as fresh, and without a pointer there is
  // nothing to wait for.
  const std::vector<Case> cases = {
      {"live", true, std::nullopt, false},
      {"live with an old pointer", true, now - seconds(60), false},
      {"pointer 10 s old", false, now - seconds(10), false},
      {"pointer 29.9 s old", false, now - milliseconds(29'900), false},
      {"pointer 30 s old", false, now - seconds(30), true},
      {"pointer 31 s old", false, now - seconds(31), true},
      {"no pointer", false, std::nullopt, true},
      {"pointer in the future", false, now + seconds(45), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shouldRepairSelectedProject(c.live, now, c.pointer), c.repair);
  }
}

}  // namespace
}  // namespace vessa
