/*
 * Tests how the starred, done and hidden state of sessions is stored per profile and reconciled
 * between this device, a host and the cloud. A local write stamps the record and raises pending
 * flags, one for the host and one for the cloud. Merge tests clear these by acknowledging, then
 * feed in host or cloud records stamped relative to the stored one and check which side wins. The
 * acknowledgement has to come first, because a record still pending on a channel refuses what that
 * channel brings.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "database/app_database.h"
#include "database/row_queries.h"
#include "support/database_fixture.h"

namespace vessa {
namespace {

constexpr char kUser[] = "user-1";
constexpr char kProject[] = "project-1";
constexpr char kPath[] = "/work/app";

// The title carries the session id and the agent is claude, so a row with local values can be told
// from one taken from hostStar, which says codex and "Host title".
SessionStarTarget target(const std::string& sessionId, const std::string& profile = kUser) {
  return SessionStarTarget{profile, kProject, "agent", sessionId, "host-1", "claude", kPath, "Title " + sessionId};
}

// The caller gives the stamp, since a merge is decided by comparing it with the stored one. done
// is true and the role is pinned by default, both unlike a row just created as starred, so
// adoption shows in several columns.
HostSessionStar hostStar(const std::string& sessionId, Instant at, SessionListRole role = SessionListRole::pinned) {
  HostSessionStar star;
  star.sessionKind = "agent";
  star.agent = AgentKind::codex;
  star.sessionId = sessionId;
  star.projectPath = kPath;
  star.title = "Host title";
  star.listRole = role;
  star.done = true;
  star.hidden = false;
  star.updatedAtMs = at.millisecondsSinceEpoch();
  return star;
}

// listRole is Json so that a test can pass null for a missing role name. The record holds no title
// or path, so a merge has nothing to put in those columns.
Json cloudStar(const std::string& sessionId, Instant at, Json listRole, bool starred, bool done = false,
               bool hidden = false) {
  return Json{{"project_id", kProject}, {"session_kind", "agent"},      {"session_id", sessionId},
              {"host_id", "host-1"},   {"agent", "claude"},            {"starred", starred},
              {"list_role", listRole}, {"done", done},                 {"hidden", hidden},
              {"starred_at", at.toUtc().toIso8601()}};
}

class SessionStarQueriesTest : public test::DatabaseTest {
 public:
  using test::DatabaseTest::run;

  // Matches on profile and session id alone, without project, kind or host, so a test must not
  // reuse an id within one profile. The result is empty when no row matches.
  std::optional<StarredSession> record(const std::string& sessionId, const std::string& profile = kUser) {
    return firstRow(run(store().select(
        database().accountStarredSessions(),
        matching("profile_id = ? AND session_id = ?", {SqlValue(profile), SqlValue(sessionId)}))));
  }
  SessionListRole role(const std::string& sessionId) {
    return run(database().sessionListRole(kUser, kProject, "agent", sessionId));
  }
  // Host, project and path are fixed here; a star whose own projectPath differs from kPath is not
  // merged by this call.
  void mergeHost(std::vector<HostSessionStar> stars, const std::string& profile = kUser) {
    run(database().mergeHostSessionStars("host-1", profile, kProject, kPath, std::move(stars)));
  }
};

TEST_F(SessionStarQueriesTest, local_writes_stamp_each_change_a_second_later_and_mark_both_channels) {
  run(database().setSessionHidden(target("s1"), true));
  const auto hidden = record("s1").value();
  EXPECT_EQ(hidden.listRole, "none");
  EXPECT_FALSE(hidden.starred);
  EXPECT_TRUE(hidden.hidden);
  EXPECT_TRUE(hidden.localPendingSync && hidden.localPendingCloudSync);
  EXPECT_EQ(hidden.title, std::optional<std::string>("Title s1"));

  // The test does not advance the clock between these writes, so each one goes a second past the
  // stored stamp: hidden at T, done at T + 1, role at T + 2.
  run(database().setSessionDone(target("s1"), true));
  run(database().setSessionListRole(target("s1"), SessionListRole::followUp));
  const auto changed = record("s1").value();
  EXPECT_EQ(changed.starredAt.secondsSinceEpoch(), hidden.starredAt.secondsSinceEpoch() + 2) << "within one second";
  EXPECT_TRUE(changed.done && changed.hidden) << "a role change keeps done and hidden";
  EXPECT_EQ(role("s1"), SessionListRole::followUp);
  EXPECT_TRUE(run(database().isSessionHidden(kUser, kProject, "agent", "s1")));
  EXPECT_TRUE(run(database().isSessionDone(kUser, kProject, "agent", "s1")));
  EXPECT_FALSE(run(database().isSessionDone(kUser, kProject, "agent", "unknown")));
  EXPECT_EQ(role("unknown"), SessionListRole::none);

  // A stamp from a clock that ran ahead still moves forward.
  AccountStarredSessionsCompanion ahead;
  ahead.starredAt = clock().now() + hours(2);
  run(store().update(database().accountStarredSessions(), ahead, matching("session_id = ?", {SqlValue("s1")})));
  // The write counts from the stored stamp and not from the clock, so T + 2 h becomes T + 2 h + 1
  // s.
  run(database().setSessionListRole(target("s1"), SessionListRole::none));
  EXPECT_EQ(record("s1")->starredAt.secondsSinceEpoch(), (clock().now() + hours(2)).secondsSinceEpoch() + 1);
  EXPECT_FALSE(record("s1")->starred);

  run(database().setSessionListRole(target("s2", "local"), SessionListRole::starred));
  EXPECT_TRUE(record("s2", "local")->localPendingSync);
  EXPECT_FALSE(record("s2", "local")->localPendingCloudSync) << "the signed-out profile never uploads";
}

TEST_F(SessionStarQueriesTest, the_list_shows_records_with_a_role_done_or_hidden_and_unhide_all_clears_them) {
  // Each delivery is kept as ids in the order delivered, so the order of the rows is checked too.
  std::vector<std::vector<std::string>> seen;
  auto subscription = database().watchStarredSessions(kUser).listen([&](const std::vector<StarredSession>& rows) {
    std::vector<std::string> ids;
    for (const auto& row : rows) ids.push_back(row.sessionId);
    seen.push_back(ids);
  });
  std::vector<std::int64_t> hiddenCounts;
  auto counting = database().watchHiddenSessionCount(kUser).listen(
      [&](const std::int64_t& count) { hiddenCounts.push_back(count); });
  // Both watches deliver once for the empty table. Waiting for that fixes the first hidden count
  // at 0 before any write.
  ASSERT_TRUE(runUntil([&] { return seen.size() == 1 && hiddenCounts.size() == 1; }));
  run(database().setSessionListRole(target("starred"), SessionListRole::starred));
  // Separates the stamps, so that the newer "hidden" comes before "starred" in the expected list.
  advance(seconds(1));
  run(database().setSessionHidden(target("hidden"), true));
  advance(seconds(1));
  // Ends with no role and neither done nor hidden, so the list leaves it out.
  run(database().setSessionListRole(target("cleared"), SessionListRole::pinned));
  run(database().setSessionListRole(target("cleared"), SessionListRole::none));
  ASSERT_TRUE(runUntil([&] { return !seen.empty() && seen.back() == std::vector<std::string>{"hidden", "starred"}; }));

  // Both channels have the hiding already: unhiding must mark it again.
  run(database().acknowledgeSessionStars(kUser, {record("hidden").value()}));
  run(database().acknowledgeCloudSessionStars(kUser, {record("hidden").value()}));
  // The result is the number of records changed: 1 now, and 0 on the second call, when none is
  // hidden any more.
  EXPECT_EQ(run(database().unhideAllSessions(kUser)), 1);
  EXPECT_FALSE(record("hidden")->hidden);
  EXPECT_TRUE(record("hidden")->localPendingSync);
  EXPECT_TRUE(record("hidden")->localPendingCloudSync);
  EXPECT_EQ(run(database().unhideAllSessions(kUser)), 0);
  run(database().setSessionHidden(target("hidden here", "local"), true));
  EXPECT_EQ(run(database().unhideAllSessions("local")), 1);
  EXPECT_TRUE(record("hidden here", "local")->localPendingSync);
  EXPECT_FALSE(record("hidden here", "local")->localPendingCloudSync) << "the signed-out profile never uploads";
  // Being hidden was all that kept this record in the list, so it drops out once unhidden.
  ASSERT_TRUE(runUntil([&] { return seen.back() == std::vector<std::string>{"starred"}; }));
  ASSERT_TRUE(runUntil([&] { return hiddenCounts.back() == 0; }));
  // Writes that leave the count as it was add no entry, so neither the role changes nor the row
  // hidden under "local" show here.
  EXPECT_EQ(hiddenCounts, (std::vector<std::int64_t>{0, 1, 0}));
  subscription.cancel();
  counting.cancel();
}

TEST_F(SessionStarQueriesTest, acknowledgements_clear_a_flag_only_for_the_stamp_that_was_sent) {
  std::vector<std::string> awaitingUpload;
  auto uploads = database().watchPendingCloudSessionStars(kUser).listen([&](const std::vector<StarredSession>& rows) {
    awaitingUpload.clear();
    for (const auto& row : rows) awaitingUpload.push_back(row.sessionId);
    std::sort(awaitingUpload.begin(), awaitingUpload.end());
  });
  run(database().setSessionListRole(target("s1"), SessionListRole::starred));
  run(database().setSessionListRole(target("s2"), SessionListRole::starred));
  // Belongs to another profile, so s3 must not turn up in the watch or the pending lists of kUser.
  run(database().setSessionListRole(target("s3", "user-2"), SessionListRole::starred));
  ASSERT_TRUE(runUntil([&] { return awaitingUpload == std::vector<std::string>{"s1", "s2"}; }));
  // These snapshots hold the stamps that were sent, so they have to be taken before s2 changes
  // below.
  const auto pushed = run(database().pendingSessionStars("host-1", kUser, kProject));
  const auto uploaded = run(database().pendingCloudSessionStars(kUser));
  ASSERT_EQ(pushed.size(), 2u);
  ASSERT_EQ(uploaded.size(), 2u);
  EXPECT_TRUE(run(database().pendingSessionStars("host-2", kUser, kProject)).empty());
  // The user changes s2 again while both channels send.
  run(database().setSessionListRole(target("s2"), SessionListRole::pinned));
  // The role change moved the stamp of s2 from T to T + 1, while the snapshots still hold T. s1
  // matches and loses both flags; s2 does not match and stays pending, so its newer change is sent
  // as well.
  run(database().acknowledgeSessionStars(kUser, pushed));
  run(database().acknowledgeCloudSessionStars(kUser, uploaded));
  EXPECT_FALSE(record("s1")->localPendingSync);
  EXPECT_FALSE(record("s1")->localPendingCloudSync);
  EXPECT_TRUE(record("s2")->localPendingSync);
  EXPECT_TRUE(record("s2")->localPendingCloudSync);
  ASSERT_TRUE(runUntil([&] { return awaitingUpload == std::vector<std::string>{"s2"}; }));
  uploads.cancel();
}

TEST_F(SessionStarQueriesTest, host_records_replace_local_ones_only_when_strictly_newer_and_not_pending) {
  struct Case {
    const char* name;
    bool localPending;
    // Added to the stamp of the local record to give that of the host record; negative means
    // older.
    Duration hostAfterLocal;
    std::string profile;
    bool adopted;
  };
  const std::vector<Case> cases = {
      {"newer host record", false, seconds(5), kUser, true},
      {"newer host record, signed out", false, seconds(5), "local", true},
      {"as old as the local record", false, seconds(0), kUser, false},
      {"older host record", false, -seconds(5), kUser, false},
      {"local change waiting for the host", true, hours(1), kUser, false},
  };
  for (const auto& step : cases) {
    SCOPED_TRACE(step.name);
    // Each case starts without rows, since a stamp left by the previous case would push the new
    // one forward.
    run(store().deleteWhere(database().accountStarredSessions(), Query()));
    run(database().setSessionListRole(target("s1", step.profile), SessionListRole::starred));
    if (!step.localPending) {
      run(database().acknowledgeSessionStars(step.profile, {record("s1", step.profile).value()}));
    }
    const Instant local = record("s1", step.profile)->starredAt;
    // The same session under another path, an hour newer than the local record. If the path were
    // ignored, this star would win in the cases where the host record is too old.
    auto elsewhere = hostStar("s1", local + hours(1));
    elsewhere.projectPath = "/work/other";
    mergeHost({hostStar("s1", local + step.hostAfterLocal), elsewhere}, step.profile);
    const auto stored = record("s1", step.profile).value();
    EXPECT_EQ(stored.listRole, step.adopted ? "pinned" : "starred");
    EXPECT_EQ(stored.done, step.adopted);
    EXPECT_EQ(stored.title, std::optional<std::string>(step.adopted ? "Host title" : "Title s1"));
    EXPECT_EQ(stored.agent, std::optional<std::string>(step.adopted ? "codex" : "claude"));
    if (step.adopted) {
      // An adopted record came from the host and has nothing to send back there, but a signed-in
      // profile still has to upload it.
      EXPECT_FALSE(stored.localPendingSync);
      EXPECT_EQ(stored.localPendingCloudSync, step.profile != "local");
    }
  }
  // Stars are written one after the other and earlier ones are not rolled back: s8 is stored, then
  // the time of s9 raises ArgumentError.
  auto outOfRange = hostStar("s9", clock().now());
  outOfRange.updatedAtMs = 8640000000000001LL;
  const auto failure =
      failureOf(database().mergeHostSessionStars("host-1", kUser, kProject, kPath, {hostStar("s8", clock().now()), outOfRange}));
  EXPECT_NE(errorAs<ArgumentError>(failure), nullptr);
  EXPECT_TRUE(record("s8").has_value()) << "stars before the failing one stay written";
}

TEST_F(SessionStarQueriesTest, a_host_merge_never_overwrites_a_role_change_issued_before_it_runs) {
  run(database().setSessionListRole(target("s1"), SessionListRole::starred));
  // Once acknowledged, s1 no longer blocks a merge, and the host record an hour ahead would be
  // adopted if no role change were under way.
  run(database().acknowledgeSessionStars(kUser, {record("s1").value()}));
  const Instant far = clock().now() + hours(1);
  // The role change reads its stamp, the merge runs, then the change writes.
  // A merge that read before the change and wrote after it would drop it.
  auto change = database().setSessionListRole(target("s1"), SessionListRole::followUp).start();
  auto merge = database().mergeHostSessionStars("host-1", kUser, kProject, kPath, {hostStar("s1", far)}).start();
  // Both tasks are already started, so the order of these two waits does not decide which was
  // issued first.
  await(merge);
  await(change);
  const auto stored = record("s1").value();
  EXPECT_EQ(stored.listRole, "followUp");
  EXPECT_TRUE(stored.localPendingSync) << "the local change still goes to the host";
}

TEST_F(SessionStarQueriesTest, cloud_records_merge_unless_older_equal_or_meeting_a_pending_upload) {
  // The local record is a follow-up, neither done nor hidden.
  struct Case {
    const char* name;
    // When set, the cloud acknowledgement is left out and the local write still waits for upload.
    bool localPendingCloud;
    Duration cloudAfterLocal;
    Json listRole;
    bool starred;
    bool done;
    bool hidden;
    bool applied;
    // Kept apart from listRole because an unknown or missing name is resolved through the starred
    // flag: "favourite" with true gives "starred", null with false gives "none".
    std::string expectedRole;
  };
  // A record 300 ms later counts as equally old. It is then applied only if a value differs: the
  // same values leave the local record alone, while done turning true is taken over.
  const std::vector<Case> cases = {
      {"newer, pinned by name", false, seconds(5), "pinned", false, true, true, true, "pinned"},
      {"newer, unknown name falls back to the flag", false, seconds(5), "favourite", true, false, true, true, "starred"},
      {"newer, no name and starred", false, seconds(5), nullptr, true, false, false, true, "starred"},
      {"newer, no name and not starred", false, seconds(5), nullptr, false, true, false, true, "none"},
      {"older", false, -seconds(5), "pinned", false, true, true, false, "followUp"},
      {"same second, same values", false, milliseconds(300), "followUp", true, false, false, false, "followUp"},
      {"same second, now done", false, milliseconds(300), "followUp", true, true, false, true, "followUp"},
      {"pending upload", true, hours(1), "pinned", false, true, true, false, "followUp"},
  };
  for (const auto& step : cases) {
    SCOPED_TRACE(step.name);
    run(store().deleteWhere(database().accountStarredSessions(), Query()));
    run(database().setSessionListRole(target("s1"), SessionListRole::followUp));
    if (!step.localPendingCloud) run(database().acknowledgeCloudSessionStars(kUser, {record("s1").value()}));
    // The host flag is cleared in each case, so finding it set afterwards shows that the cloud
    // merge raised it.
    run(database().acknowledgeSessionStars(kUser, {record("s1").value()}));
    const Instant local = record("s1")->starredAt;
    const auto pulled = cloudStar("s1", local + step.cloudAfterLocal, step.listRole, step.starred, step.done, step.hidden);
    // The string in front is not an object. It is skipped and must not keep the valid record
    // behind it from being merged.
    run(database().mergeCloudSessionStars(kUser, {Json("not a record"), pulled}));
    const auto stored = record("s1").value();
    EXPECT_EQ(stored.listRole, step.expectedRole);
    EXPECT_EQ(stored.done, step.applied && step.done);
    EXPECT_EQ(stored.hidden, step.applied && step.hidden);
    EXPECT_EQ(stored.localPendingSync, step.applied) << "an applied record still has to reach the host";
    EXPECT_EQ(stored.localPendingCloudSync, step.localPendingCloud);
    EXPECT_EQ(stored.title, std::optional<std::string>("Title s1")) << "title and path are kept";
  }
  Json withoutRole = cloudStar("new", clock().now(), nullptr, true, true);
  // Tests an absent key, where the cases above pass null. No row has this id yet, so the merge
  // inserts one.
  withoutRole.erase("list_role");
  run(database().mergeCloudSessionStars(kUser, {withoutRole}));
  EXPECT_TRUE(record("new")->done);
  EXPECT_EQ(record("new")->listRole, "starred") << "a record of a device that knows no roles";
  EXPECT_FALSE(record("new")->projectPath.has_value());
}

TEST_F(SessionStarQueriesTest, projects_selecting_sessions_are_found_by_kind_and_id) {
  EXPECT_TRUE(run(database().projectsSelectingSessions(kUser, {})).empty());
  run(database().setProjectNavigation(kUser, "p1", "agent", "s1", std::nullopt, false));
  run(database().setProjectNavigation(kUser, "p2", "tmux", "s1", std::nullopt, false));
  run(database().setProjectNavigation("someone-else", "p1", "agent", "s1", std::nullopt, false));
  // SessionSelection takes the id before the kind, the reverse of setProjectNavigation. p2 selects
  // s1 as tmux and p3 has no stored selection, so only p1 matches, and it is listed once.
  const std::vector<SessionSelection> hiding = {{"p1", "s1", "agent"}, {"p2", "s1", "agent"}, {"p3", "s1", "agent"}};
  EXPECT_EQ(run(database().projectsSelectingSessions(kUser, hiding)), (std::vector<std::string>{"p1"}));
}

}  // namespace
}  // namespace vessa
