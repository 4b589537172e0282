/*
 * Drives the navigation queries of the database through a fixture and checks the rows they leave:
 * one per profile for the active navigation, one per profile and project for a project's
 * selection. Three rules recur: a changed local selection raises the revision, an acknowledgement
 * clears the pending mark only at the current revision, and a newer server row loses to a pending
 * change unless remote wins. Two tests walk tables of sync steps from one fixed starting row. The
 * rest cover watches, seeding from the signed-out profile, the project guard, device-only columns
 * and marking rows for upload again.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "database/app_database.h"
#include "support/database_fixture.h"

namespace vessa {
namespace {

constexpr char kUser[] = "user-1";
// Passed as the origin of writes that are to be uploaded. The database has an installation id of
// its own, so a test that depends on that id has to ask the database for it instead.
constexpr char kInstallation[] = "installation-a";

// Adds shorthands that run one query to its end and return the plain result, so that a test body
// reads as a list of steps.
class NavigationQueriesTest : public test::DatabaseTest {
 public:
  // The tables of steps below drive the fixture from outside.
  using test::DatabaseTest::run;

  // Inserts both rows that make a project count as listed: the project itself and its membership
  // in the profile's account. Either insert is skipped when the row exists, so a second profile
  // can be given a project that is already there. For the same reason `deleted` has an effect only
  // on the first call for a project id.
  void addAccountProject(const std::string& profileId, const std::string& projectId, bool deleted = false) {
    const Instant now = clock().now();
    ProjectsCompanion optional;
    if (deleted) optional.deletedAt = std::optional<Instant>(now);
    run(store().insert(database().projects(),
                        ProjectsCompanion::insert(projectId, "local", "Project", "/p", now, now, optional),
                        InsertMode::insertOrIgnore));
    run(store().insert(database().accountProjects(), AccountProjectsCompanion::insert(profileId, projectId),
                       InsertMode::insertOrIgnore));
  }
  // Expects the row to exist: on an empty optional `value()` throws and the test fails. A test
  // that allows for a missing row calls `activeNavigationState` itself.
  Profile profile(const std::string& id = kUser) {
    return run(database().activeNavigationState(id)).value();
  }
  // Has the same precondition as `profile`: the pair of profile and project must already have a
  // row, or `value()` throws.
  NavigationProjectState projectState(const std::string& projectId, const std::string& profileId = kUser) {
    return run(database().projectNavigationState(profileId, projectId)).value();
  }
  // The origin goes with the pending mark: a write to be uploaded names this installation, one
  // that stays on the device passes null. The result holds the revision the row has after the
  // call, whether or not it was written.
  NavigationWrite showSection(const std::string& section, bool pending = true) {
    return run(database().setActiveNavigation(kUser, "profile", std::nullopt, section,
                                              pending ? std::optional<std::string>(kInstallation) : std::nullopt,
                                              pending));
  }
};

// The active navigation's row after each step of its sync, from a row that
// is pending at revision 2 with server version 3 and a failed upload.
struct ActiveTransition {
  const char* name;
  // Performs the one step under test and returns the number to compare with `answer`.
  std::function<std::int64_t(NavigationQueriesTest&, AppDatabase&)> act;
  // Its meaning depends on the step: the revision for a local write, the number of rows marked for
  // a failed upload, 1 or 0 for whether a server row was adopted. Steps whose query result is not
  // looked at return a constant 0.
  std::int64_t answer;
  std::int64_t revision;
  bool pending;
  // Empty means that the step must have cleared the "offline" error of the starting row, not that
  // the error is left unchecked.
  std::optional<std::string> error;
  std::int64_t navVersion;
  std::string section;
};

// Every case starts from section "account" at revision 2, pending, server version 3, error
// "offline". Revision and server version are separate counters: local writes move the first, while
// acknowledgements, echoes and adopted server rows move the second and never lower it.
TEST_F(NavigationQueriesTest, active_navigation_follows_each_step_of_its_sync) {
  // Builds a server row that differs from the starting row in section and origin, so an adopted
  // row shows up as section "remote". Version and `remoteWins` are the two inputs that decide the
  // outcome here.
  auto remote = [](std::int64_t version, bool remoteWins) {
    RemoteActiveNavigation row;
    row.profileId = kUser;
    row.itemKind = "profile";
    row.profileSection = "remote";
    row.originInstallationId = "installation-b";
    row.updatedAt = Instant::fromSecondsSinceEpoch(1'800'000'000, true);
    row.version = version;
    row.remoteWins = remoteWins;
    return row;
  };
  // Traced for an acknowledgement of version 4: at revision 2 it matches the row, so the pending
  // mark and the error go and the version becomes 4. At revision 1 a newer edit is still waiting,
  // so mark and error stay, yet the version still becomes 4, because the server did store
  // something under that number.
  const std::vector<ActiveTransition> cases = {
      {"local write", [](auto& t, auto&) { return t.showSection("billing").revision; },
       3, 3, true, std::nullopt, 3, "billing"},
      {"local write not to upload", [](auto& t, auto&) { return t.showSection("billing", false).revision; },
       3, 3, false, std::nullopt, 3, "billing"},
      {"local write of the stored navigation", [](auto& t, auto&) { return t.showSection("account").revision; },
       2, 2, true, "offline", 3, "account"},
      {"acknowledged at the current revision",
       [](auto& t, auto& db) { t.run(db.acknowledgeActiveNavigation(kUser, 2, 4)); return std::int64_t{0}; },
       0, 2, false, std::nullopt, 4, "account"},
      {"acknowledged with a lower server version",
       [](auto& t, auto& db) { t.run(db.acknowledgeActiveNavigation(kUser, 2, 1)); return std::int64_t{0}; },
       0, 2, false, std::nullopt, 3, "account"},
      {"acknowledged at a stale revision",
       [](auto& t, auto& db) { t.run(db.acknowledgeActiveNavigation(kUser, 1, 4)); return std::int64_t{0}; },
       0, 2, true, "offline", 4, "account"},
      {"upload failed at the current revision",
       [](auto& t, auto& db) { return t.run(db.markActiveNavigationSyncFailed(kUser, 2, "timeout")); },
       1, 2, true, "timeout", 3, "account"},
      {"upload failed at a stale revision",
       [](auto& t, auto& db) { return t.run(db.markActiveNavigationSyncFailed(kUser, 1, "timeout")); },
       0, 2, true, "offline", 3, "account"},
      {"echo of this installation",
       [](auto& t, auto& db) { t.run(db.recordActiveServerVersion(kUser, 5)); return std::int64_t{0}; },
       0, 2, true, "offline", 5, "account"},
      {"echo with a lower version",
       [](auto& t, auto& db) { t.run(db.recordActiveServerVersion(kUser, 2)); return std::int64_t{0}; },
       0, 2, true, "offline", 3, "account"},
      {"newer server row meets the pending change",
       [&](auto& t, auto& db) { return std::int64_t{t.run(db.applyRemoteActiveNavigation(remote(5, false)))}; },
       0, 2, true, "offline", 3, "account"},
      {"newer server row with remote wins",
       [&](auto& t, auto& db) { return std::int64_t{t.run(db.applyRemoteActiveNavigation(remote(5, true)))}; },
       1, 2, false, std::nullopt, 5, "remote"},
      {"newer server row once acknowledged",
       [&](auto& t, auto& db) {
         // Clears the pending mark first. With it in place the same server row is turned down, as
         // the case without remote wins shows; without it version 5 beats the stored 3 and is
         // adopted.
         t.run(db.acknowledgeActiveNavigation(kUser, 2, 3));
         return std::int64_t{t.run(db.applyRemoteActiveNavigation(remote(5, false)))};
       },
       1, 2, false, std::nullopt, 5, "remote"},
      {"server row of the stored version once acknowledged",
       [&](auto& t, auto& db) {
         // Removes the pending change as a possible reason for the refusal. What is left is the
         // version: 3 is not above the stored 3, so the row is not adopted and the section stays
         // "account".
         t.run(db.acknowledgeActiveNavigation(kUser, 2, 3));
         return std::int64_t{t.run(db.applyRemoteActiveNavigation(remote(3, false)))};
       },
       0, 2, false, std::nullopt, 3, "account"},
      {"re-marked for upload",
       [](auto& t, auto& db) { t.run(db.markActiveNavigationPending(kUser, "installation-c")); return std::int64_t{0}; },
       0, 3, true, "offline", 3, "account"},
  };
  for (const auto& step : cases) {
    SCOPED_TRACE(step.name);
    // Without this the revision would go on counting from the case before. On an empty table the
    // two writes below give revisions 1 and 2.
    run(store().deleteWhere(database().profiles(), Query()));
    showSection("devices");
    showSection("account");
    // Has to follow the local writes, since it needs a row to record the version in.
    run(database().recordActiveServerVersion(kUser, 3));
    // The 1 confirms that the row really is at revision 2. A failure at any other revision marks
    // nothing, and the expectations of the table would then rest on a wrong start.
    ASSERT_EQ(run(database().markActiveNavigationSyncFailed(kUser, 2, "offline")), 1);

    EXPECT_EQ(step.act(*this, database()), step.answer);
    // Read only after the step has run, so the comparison is with what was stored and not with
    // what the query returned.
    const auto row = profile();
    EXPECT_EQ(row.localRevision, step.revision);
    EXPECT_EQ(row.localPendingSync, step.pending);
    EXPECT_EQ(row.lastSyncError, step.error);
    EXPECT_EQ(row.navVersion, step.navVersion);
    EXPECT_EQ(row.activeProfileSection, step.section);
  }
}

// Both calls are started before either is awaited, and the final row must be the same whichever
// runs first. If the acknowledgement does, it clears the mark and the edit sets it again at
// revision 2. If the edit does, the acknowledgement of revision 1 is stale and leaves the mark
// alone. Version 7 is recorded either way.
TEST_F(NavigationQueriesTest, an_edit_racing_the_acknowledgement_keeps_its_pending_mark) {
  showSection("devices");
  // The outbox uploaded revision 1; the user moves on while the answer lands.
  auto acknowledged = database().acknowledgeActiveNavigation(kUser, 1, 7).start();
  // Started while the acknowledgement is still open; awaiting that one first would turn the race
  // into a plain sequence.
  auto edited = database().setActiveNavigation(kUser, "profile", std::nullopt, "account", kInstallation, true).start();
  await(acknowledged);
  EXPECT_EQ(await(edited).revision, 2);
  const auto row = profile();
  EXPECT_TRUE(row.localPendingSync);
  EXPECT_EQ(row.activeProfileSection, "account");
  EXPECT_EQ(row.navVersion, 7);
}

// Writing the stored navigation a second time must leave revision, change time and watchers alone.
// Both the returned result and the number of emissions are checked, because a rewrite with equal
// values could be missed by one of them.
TEST_F(NavigationQueriesTest, an_unchanged_active_navigation_is_not_written) {
  std::vector<std::optional<Profile>> seen;
  auto subscription = database().watchActiveNavigationState(kUser).listen(
      [&](const std::optional<Profile>& row) { seen.push_back(row); });
  // Waits for the emission of the missing row before writing. If the write came earlier, the first
  // emission might already carry the row and the count of two would not hold.
  ASSERT_TRUE(runUntil([&] { return seen.size() == 1; }));
  EXPECT_FALSE(seen[0].has_value());

  const auto first = showSection("devices");
  EXPECT_EQ(first.revision, 1);
  ASSERT_TRUE(runUntil([&] { return seen.size() == 2; }));
  // Moves the clock so that a rewritten change time would differ from the first one by five
  // seconds.
  advance(seconds(5));
  const auto again = showSection("devices");
  EXPECT_EQ(again.revision, 1);
  EXPECT_EQ(again.updatedAt.secondsSinceEpoch(), first.updatedAt.secondsSinceEpoch()) << "the stored change time";
  // Lets outstanding work finish before counting, as a surplus emission would arrive later than
  // the write that caused it.
  runUntilIdle();
  EXPECT_EQ(seen.size(), 2u) << "no write, no emission";
  subscription.cancel();

  const auto row = profile();
  // Purely local writes leave the server version at 0; only contact with the server raises it.
  EXPECT_EQ(row.navVersion, 0);
  EXPECT_EQ(row.navOriginInstallationId, kInstallation);
}

// Unlike `setActiveNavigation`, `setProfileNavigation` counts a repeat as a change. The revisions
// run 1 for the project, 2 for opening the pane and 3 for opening the same section again.
TEST_F(NavigationQueriesTest, the_profile_pane_is_always_a_change_and_keeps_the_active_project) {
  addAccountProject(kUser, "p1");
  run(database().setActiveNavigation(kUser, "project", "p1", "devices", std::nullopt, false));
  auto opened = run(database().setProfileNavigation(kUser, "account", kInstallation, true));
  EXPECT_EQ(opened.revision, 2);
  // Same section, but without origin and upload. The row takes over both, so the pending mark and
  // origin of the call before are gone.
  EXPECT_EQ(run(database().setProfileNavigation(kUser, "account", std::nullopt, false)).revision, 3);
  const auto row = profile();
  EXPECT_EQ(row.activeNavItemKind, "profile");
  // Only the kind of the active item moves to "profile"; the project id stays behind it.
  EXPECT_EQ(row.activeProjectId, "p1");
  EXPECT_FALSE(row.localPendingSync);
  EXPECT_EQ(row.navOriginInstallationId, std::nullopt);
}

// A server row that points to a project is adopted only if the account lists that project and the
// project is not deleted. A refusal must write nothing at all, not even a row without the project.
TEST_F(NavigationQueriesTest, server_rows_to_projects_outside_the_account_are_refused) {
  addAccountProject(kUser, "listed");
  addAccountProject(kUser, "deleted", true);
  // The project exists and is live, but only in another account, so this case fails on membership
  // alone.
  addAccountProject("someone-else", "foreign");
  struct Case {
    // Empty stands for a row of kind "project" that names no project, which is refused as well.
    std::optional<std::string> projectId;
    bool adopted;
  };
  for (const Case& item : {Case{std::nullopt, false}, Case{"deleted", false}, Case{"foreign", false},
                           Case{"listed", true}}) {
    SCOPED_TRACE(item.projectId.value_or("no project"));
    // Lets the presence of a row afterwards tell whether this very case wrote one.
    run(store().deleteWhere(database().profiles(), Query()));
    RemoteActiveNavigation remote;
    remote.profileId = kUser;
    remote.itemKind = "project";
    remote.projectId = item.projectId;
    remote.version = 1;
    // Rules out a pending local change as the cause of a refusal, which leaves the project as the
    // deciding point.
    remote.remoteWins = true;
    EXPECT_EQ(run(database().applyRemoteActiveNavigation(remote)), item.adopted);
    const auto row = run(database().activeNavigationState(kUser));
    EXPECT_EQ(row.has_value(), item.adopted);
    if (row) EXPECT_EQ(row->localRevision, 0) << "a new row from the server has no local change";
  }
}

// `guardNavigationProject` does two separate things. It answers whether the project it is given is
// listed and live, and it clears the stored active project if that one no longer is. The two
// projects may differ, as the calls here show.
TEST_F(NavigationQueriesTest, the_guard_clears_an_active_project_the_account_no_longer_lists) {
  addAccountProject(kUser, "kept");
  addAccountProject(kUser, "removed", true);
  run(database().setActiveNavigation(kUser, "project", "kept", "account", kInstallation, true));
  EXPECT_TRUE(run(database().guardNavigationProject(kUser, "kept")));
  // Answers false for the deleted project, but the stored project is "kept", so nothing is
  // cleared.
  EXPECT_FALSE(run(database().guardNavigationProject(kUser, "removed")));
  EXPECT_EQ(profile().activeProjectId, "kept") << "the active project is still listed";

  // The local write does not check the project, which is how a deleted one can become active here.
  // It is the second change, hence revision 2 below.
  run(database().setActiveNavigation(kUser, "project", "removed", "account", kInstallation, true));
  ASSERT_EQ(run(database().markActiveNavigationSyncFailed(kUser, 2, "gone")), 1);
  // Asks about a project that was never added. The clearing is caused by the stored "removed", not
  // by "other".
  EXPECT_FALSE(run(database().guardNavigationProject(kUser, "other")));
  const auto row = profile();
  EXPECT_EQ(row.activeNavItemKind, std::nullopt);
  EXPECT_EQ(row.activeProjectId, std::nullopt);
  // With the target gone there is nothing left to upload, so the mark and the error "gone" are
  // dropped with it. Section and revision stay: the clearing does not count as a local change.
  EXPECT_FALSE(row.localPendingSync);
  EXPECT_EQ(row.lastSyncError, std::nullopt);
  EXPECT_EQ(row.activeProfileSection, "account");
  EXPECT_EQ(row.localRevision, 2);
}

// Seeding hands the navigation of the "local" profile to a profile that has no active navigation
// yet and empties the source. Later calls for the same profile change nothing, and another profile
// gets defaults, since the source has already been handed over.
TEST_F(NavigationQueriesTest, seeding_moves_the_signed_out_navigation_once) {
  run(database().setActiveNavigation("local", "profile", std::nullopt, "account", std::nullopt, false));
  // "shared" has a row under both profiles with different sessions, so the result shows which one
  // wins. "only-local" has no counterpart and must be copied.
  run(database().setProjectNavigation("local", "shared", "agent", "s-local", std::nullopt, false));
  run(database().setProjectNavigation("local", "only-local", "agent", "s2", std::nullopt, false));
  run(database().setSessionListFilter("local", "only-local", "starred"));
  // Not synced, so the marker lands in the device-only column, the one the copy is expected to
  // leave out.
  run(database().setCreatingSessionIdea("local", "only-local", "idea-1", std::nullopt, false));
  run(database().setProjectNavigation(kUser, "shared", "agent", "s-user", std::nullopt, false));

  EXPECT_TRUE(run(database().seedNavigationProfile(kUser)));
  const auto seeded = profile();
  EXPECT_EQ(seeded.activeProfileSection, "account");
  EXPECT_EQ(seeded.localRevision, 1);
  EXPECT_EQ(projectState("shared").selectedSessionId, "s-user") << "the profile's own row wins";
  const auto copied = projectState("only-local");
  EXPECT_EQ(copied.selectedSessionId, "s2");
  EXPECT_EQ(copied.localSessionListFilter, "starred");
  EXPECT_EQ(copied.localCreatingSessionIdeaId, std::nullopt) << "idea markers stay behind";
  // Covers "shared" too: its row was not copied, but it is removed from the source all the same.
  EXPECT_TRUE(run(database().navigationProjectRows("local")).empty());
  const auto local = profile("local");
  // The source profile keeps its row, set back to no active item, section "devices" and revision
  // 0.
  EXPECT_EQ(local.activeNavItemKind, std::nullopt);
  EXPECT_EQ(local.activeProfileSection, "devices");
  EXPECT_EQ(local.localRevision, 0);

  // Changes the seeded profile first, so a second seeding that took effect would show as a lost
  // "billing".
  run(database().setActiveNavigation(kUser, "profile", std::nullopt, "billing", std::nullopt, false));
  EXPECT_FALSE(run(database().seedNavigationProfile(kUser)));
  EXPECT_EQ(profile().activeProfileSection, "billing");

  // The source is empty by now. The call still returns true and creates a row with the defaults,
  // not marked for upload.
  EXPECT_TRUE(run(database().seedNavigationProfile("user-2")));
  const auto fresh = profile("user-2");
  EXPECT_EQ(fresh.activeProfileSection, "devices");
  EXPECT_FALSE(fresh.localPendingSync);
}

// A project's navigation row after each step of its sync, from a row that is
// pending at revision 2 with server version 3 and a failed upload.
struct ProjectTransition {
  const char* name;
  // Also holds the closures made by `select` in the test below, which have the same signature.
  std::function<std::int64_t(NavigationQueriesTest&, AppDatabase&)> act;
  std::int64_t answer;
  std::int64_t revision;
  bool pending;
  std::optional<std::string> error;
  std::int64_t version;
  // The session that must be selected afterwards; "s2" means that the selection of the starting
  // row survived.
  std::optional<std::string> sessionId;
};

// The project row follows the same rules as the active navigation, with a server version counted
// per project. Every case starts with session "s2" selected at revision 2, pending, server version
// 3, error "offline".
TEST_F(NavigationQueriesTest, project_navigation_follows_each_step_of_its_sync) {
  auto remote = [](std::int64_t version, bool remoteWins) {
    RemoteProjectNavigation row;
    row.profileId = kUser;
    row.projectId = "p1";
    row.sessionKind = "agent";
    row.sessionId = "remote";
    row.originInstallationId = "installation-b";
    row.version = version;
    row.remoteWins = remoteWins;
    return row;
  };
  // Returns a step instead of running it, so the same helper fills the table and builds the
  // starting row. The inner lambda copies its captures, because it is called long after `select`
  // has returned; the session pointer stays valid as it points to a literal.
  auto select = [](const char* session, bool pending) {
    return [=](NavigationQueriesTest& t, AppDatabase& db) {
      return t.run(db.setProjectNavigation(kUser, "p1", "agent", session,
                                           pending ? std::optional<std::string>(kInstallation) : std::nullopt,
                                           pending))
          .revision;
    };
  };
  // The write of "s2" repeats the stored selection, so it keeps revision 2 and also the error
  // "offline". The write of "s3" is a change: revision 3, and the error of the superseded upload
  // is cleared.
  const std::vector<ProjectTransition> cases = {
      {"local write", select("s3", true), 3, 3, true, std::nullopt, 3, "s3"},
      {"local write not to upload", select("s3", false), 3, 3, false, std::nullopt, 3, "s3"},
      {"local write of the stored selection", select("s2", true), 2, 2, true, "offline", 3, "s2"},
      {"acknowledged at the current revision",
       [](auto& t, auto& db) { t.run(db.acknowledgeProjectNavigation(kUser, "p1", 2, 4)); return std::int64_t{0}; },
       0, 2, false, std::nullopt, 4, "s2"},
      {"acknowledged at a stale revision",
       [](auto& t, auto& db) { t.run(db.acknowledgeProjectNavigation(kUser, "p1", 1, 4)); return std::int64_t{0}; },
       0, 2, true, "offline", 4, "s2"},
      {"upload failed at the current revision",
       [](auto& t, auto& db) { return t.run(db.markProjectNavigationSyncFailed(kUser, "p1", 2, "timeout")); },
       1, 2, true, "timeout", 3, "s2"},
      {"upload failed at a stale revision",
       [](auto& t, auto& db) { return t.run(db.markProjectNavigationSyncFailed(kUser, "p1", 1, "timeout")); },
       0, 2, true, "offline", 3, "s2"},
      {"echo with a lower version",
       [](auto& t, auto& db) { t.run(db.recordProjectServerVersion(kUser, "p1", 2)); return std::int64_t{0}; },
       0, 2, true, "offline", 3, "s2"},
      {"newer server row meets the pending change",
       [&](auto& t, auto& db) { return std::int64_t{t.run(db.applyRemoteProjectNavigation(remote(5, false)))}; },
       0, 2, true, "offline", 3, "s2"},
      {"newer server row with remote wins",
       [&](auto& t, auto& db) { return std::int64_t{t.run(db.applyRemoteProjectNavigation(remote(5, true)))}; },
       1, 2, false, std::nullopt, 5, "remote"},
      {"newer server row once acknowledged",
       [&](auto& t, auto& db) {
         // With the pending mark gone, version 5 only has to be above 3 to be adopted.
         t.run(db.acknowledgeProjectNavigation(kUser, "p1", 2, 3));
         return std::int64_t{t.run(db.applyRemoteProjectNavigation(remote(5, false)))};
       },
       1, 2, false, std::nullopt, 5, "remote"},
      {"server row of the stored version once acknowledged",
       [&](auto& t, auto& db) {
         // Keeps the stored version at 3, so an equal version is what the next call is measured
         // against.
         t.run(db.acknowledgeProjectNavigation(kUser, "p1", 2, 3));
         return std::int64_t{t.run(db.applyRemoteProjectNavigation(remote(3, false)))};
       },
       0, 2, false, std::nullopt, 3, "s2"},
  };
  for (const auto& step : cases) {
    SCOPED_TRACE(step.name);
    run(store().deleteWhere(database().navigationProjectStates(), Query()));
    // The trailing call runs the step at once. These two selections give revisions 1 and 2, which
    // the failure mark below relies on.
    select("s1", true)(*this, database());
    select("s2", true)(*this, database());
    run(database().recordProjectServerVersion(kUser, "p1", 3));
    ASSERT_EQ(run(database().markProjectNavigationSyncFailed(kUser, "p1", 2, "offline")), 1);

    EXPECT_EQ(step.act(*this, database()), step.answer);
    const auto row = projectState("p1");
    EXPECT_EQ(row.localRevision, step.revision);
    EXPECT_EQ(row.localPendingSync, step.pending);
    EXPECT_EQ(row.lastSyncError, step.error);
    EXPECT_EQ(row.version, step.version);
    EXPECT_EQ(row.selectedSessionId, step.sessionId);
  }
}

// A half-given selection is stored as none at all. The second call passes an id without a kind and
// clears both columns, a change from "s1" and so revision 2. The third passes a kind without an
// id, which comes down to the same empty selection and leaves the revision at 2.
TEST_F(NavigationQueriesTest, a_selection_needs_both_kind_and_id) {
  run(database().setProjectNavigation(kUser, "p1", "agent", "s1", std::nullopt, false));
  EXPECT_EQ(run(database().setProjectNavigation(kUser, "p1", std::nullopt, "s1", std::nullopt, false)).revision, 2);
  auto row = projectState("p1");
  EXPECT_EQ(row.selectedSessionKind, std::nullopt);
  EXPECT_EQ(row.selectedSessionId, std::nullopt);
  EXPECT_EQ(run(database().setProjectNavigation(kUser, "p1", "agent", std::nullopt, std::nullopt, false)).revision, 2)
      << "a kind without an id is the stored empty selection";
}

// Open state, geometry, pinned list and session filter belong to the device. Writing them must
// leave revision, pending mark and change time alone, or a mere change of view would look like
// something to upload.
TEST_F(NavigationQueriesTest, local_presentation_columns_never_touch_the_sync_bookkeeping) {
  // There is no row yet, so the call creates one. The values not given become closed fullscreen
  // and geometry 0, at revision 0 and not pending.
  run(database().setLocalFileBrowserPresentation(kUser, "new", true, std::nullopt, std::nullopt));
  auto created = projectState("new");
  EXPECT_TRUE(created.localFileBrowserOpen);
  EXPECT_FALSE(created.localFileBrowserFullscreen);
  EXPECT_EQ(created.localFileBrowserGeometry, 0);
  EXPECT_EQ(created.localRevision, 0);
  EXPECT_FALSE(created.localPendingSync);

  run(database().setProjectNavigation(kUser, "p1", "agent", "s1", kInstallation, true));
  const auto before = projectState("p1");
  // Makes a touched change time visible in the comparison at the end.
  advance(seconds(10));
  run(database().setLocalFileBrowserPresentation(kUser, "p1", true, true, FileDockGeometry::stack));
  run(database().setPinnedExpanded(kUser, "p1", true));
  run(database().setSessionListFilter(kUser, "p1", "starred"));
  // Gives only the open state. Null means "keep" for the other two, so fullscreen stays true and
  // the geometry stays at the 1 stored for `stack`.
  run(database().setLocalFileBrowserPresentation(kUser, "p1", false, std::nullopt, std::nullopt));
  const auto after = projectState("p1");
  EXPECT_FALSE(after.localFileBrowserOpen);
  EXPECT_TRUE(after.localFileBrowserFullscreen) << "not given, so kept";
  EXPECT_EQ(after.localFileBrowserGeometry, 1);
  EXPECT_TRUE(after.localPinnedExpanded);
  EXPECT_EQ(after.localSessionListFilter, "starred");
  EXPECT_EQ(after.localRevision, before.localRevision);
  EXPECT_EQ(after.localPendingSync, before.localPendingSync);
  EXPECT_EQ(after.updatedAt, before.updatedAt);
}

// The state is not compared with the stored one: writing the same text twice gives revision 2. The
// second call also replaces the pending mark and the origin of the first.
TEST_F(NavigationQueriesTest, the_file_browser_state_is_a_change_at_every_write) {
  run(database().setFileBrowserState(kUser, "p1", "{\"open\":true}", kInstallation, true));
  run(database().setFileBrowserState(kUser, "p1", "{\"open\":true}", std::nullopt, false));
  const auto row = projectState("p1");
  EXPECT_EQ(row.localRevision, 2);
  EXPECT_FALSE(row.localPendingSync);
  EXPECT_EQ(row.originInstallationId, std::nullopt);
  EXPECT_EQ(row.fileBrowserState, "{\"open\":true}");
  EXPECT_EQ(row.localSessionListFilter, "all");
}

// The marker has two columns, and `synced` picks the one to write. A device-only marker leaves the
// row at revision 0, while a change of the synced one raises the revision and marks the row for
// upload.
TEST_F(NavigationQueriesTest, only_a_change_of_the_synced_idea_marker_is_uploaded) {
  struct Step {
    const char* name;
    std::optional<std::string> ideaId;
    bool synced;
    std::int64_t revision;
    bool pending;
    std::optional<std::string> syncedMarker;
    std::optional<std::string> localMarker;
  };
  // The steps build on each other. In the third, "i1" moves over: the synced column takes it, the
  // device-only column is emptied, and the revision goes from 0 to 1. The last one clears the
  // synced marker, which is a change too and makes revision 3.
  const std::vector<Step> steps = {
      {"device-only marker", "i1", false, 0, false, std::nullopt, "i1"},
      {"same again", "i1", false, 0, false, std::nullopt, "i1"},
      {"moved to the synced marker", "i1", true, 1, true, "i1", std::nullopt},
      {"another synced idea", "i2", true, 2, true, "i2", std::nullopt},
      {"cleared", std::nullopt, true, 3, true, std::nullopt, std::nullopt},
  };
  // The row is not reset between steps, so neither the order nor a single step can be changed
  // without adjusting the revisions that follow.
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    run(database().setCreatingSessionIdea(kUser, "p1", step.ideaId, kInstallation, step.synced));
    const auto row = projectState("p1");
    EXPECT_EQ(row.localRevision, step.revision);
    EXPECT_EQ(row.localPendingSync, step.pending);
    EXPECT_EQ(row.creatingSessionIdeaId, step.syncedMarker);
    EXPECT_EQ(row.localCreatingSessionIdeaId, step.localMarker);
  }
}

// Adopting a server row replaces only what the row carries. An idea marker that is not set in it
// keeps its stored value, whereas a marker set to null clears it.
TEST_F(NavigationQueriesTest, a_server_row_keeps_the_local_columns_and_the_marker_it_does_not_carry) {
  run(database().setCreatingSessionIdea(kUser, "p1", "i1", kInstallation, true));
  run(database().setSessionListFilter(kUser, "p1", "starred"));
  // Settles the pending change at revision 1, which would otherwise make the database turn down
  // the server row of version 2.
  run(database().acknowledgeProjectNavigation(kUser, "p1", 1, 1));
  RemoteProjectNavigation remote;
  remote.profileId = kUser;
  remote.projectId = "p1";
  remote.version = 2;
  remote.updatedAt = Instant::fromSecondsSinceEpoch(1'800'000'000, true);
  ASSERT_TRUE(run(database().applyRemoteProjectNavigation(remote)));
  auto row = projectState("p1");
  EXPECT_EQ(row.creatingSessionIdeaId, "i1");
  EXPECT_EQ(row.localSessionListFilter, "starred");
  // The change time comes from the server row, not from the clock of the fixture.
  EXPECT_EQ(row.updatedAt.secondsSinceEpoch(), 1'800'000'000);

  remote.version = 3;
  // Assigns an empty value on purpose: the field now counts as carried, unlike in the first row,
  // where it was left untouched.
  remote.creatingSessionIdeaId = std::optional<std::string>();
  ASSERT_TRUE(run(database().applyRemoteProjectNavigation(remote)));
  EXPECT_EQ(projectState("p1").creatingSessionIdeaId, std::nullopt) << "a carried null clears it";

  // The same row for a project without a local one. It is inserted at revision 0, with defaults in
  // the device-only columns.
  remote.projectId = "p2";
  ASSERT_TRUE(run(database().applyRemoteProjectNavigation(remote)));
  const auto fresh = projectState("p2");
  EXPECT_EQ(fresh.localRevision, 0);
  EXPECT_EQ(fresh.localSessionListFilter, "all");
  EXPECT_FALSE(fresh.localFileBrowserOpen);
}

// The watch follows a single project row. It emits at once, stays silent when the row it reads is
// equal to the last one, and emits null when the row disappears.
TEST_F(NavigationQueriesTest, the_project_watch_skips_repeats_and_reports_removal) {
  std::vector<std::optional<std::string>> sessions;
  auto subscription = database().watchProjectNavigationState(kUser, "p1").listen(
      [&](const std::optional<NavigationProjectState>& row) {
        sessions.push_back(row ? row->selectedSessionId : std::optional<std::string>("<none>"));
      });
  ASSERT_TRUE(runUntil([&] { return sessions.size() == 1; }));
  run(database().setProjectNavigation(kUser, "p1", "agent", "s1", std::nullopt, false));
  ASSERT_TRUE(runUntil([&] { return sessions.size() == 2; }));
  run(database().setSessionListFilter(kUser, "p1", "all"));  // rewrites the stored value
  // Touches the same table under another project id, which may wake the watch but must not lead to
  // an emission.
  run(database().setProjectNavigation(kUser, "other", "agent", "s9", std::nullopt, false));
  runUntilIdle();
  EXPECT_EQ(sessions.size(), 2u) << "an equal row is not emitted again";
  // Deletes the rows of all projects; for the watched one this is the removal.
  run(store().deleteWhere(database().navigationProjectStates(), Query()));
  ASSERT_TRUE(runUntil([&] { return sessions.size() == 3; }));
  EXPECT_EQ(sessions, (std::vector<std::optional<std::string>>{"<none>", "s1", "<none>"}));
  subscription.cancel();
}

// The watch offers a pending row only while the profile's account lists its project and the
// project is not deleted. Other pending rows are held back, not lost, and turn up once the project
// is listed.
TEST_F(NavigationQueriesTest, pending_project_rows_are_offered_only_for_live_account_projects) {
  // Added in reverse order, so that the expected list shows the rows sorted by project id and not
  // by insertion.
  addAccountProject(kUser, "b-listed");
  addAccountProject(kUser, "a-listed");
  addAccountProject(kUser, "deleted", true);
  addAccountProject("someone-else", "foreign");
  for (const char* project : {"b-listed", "a-listed", "deleted", "foreign"}) {
    run(database().setProjectNavigation(kUser, project, "agent", "s1", kInstallation, true));
  }
  // Pending and listed, but for another profile; it must not show up in the watch of `kUser`.
  run(database().setProjectNavigation("someone-else", "foreign", "agent", "s1", kInstallation, true));
  std::vector<std::vector<std::string>> seen;
  auto subscription = database().watchPendingProjectNavigation(kUser).listen(
      [&](const std::vector<NavigationProjectState>& rows) {
        std::vector<std::string> projects;
        for (const auto& row : rows) projects.push_back(row.projectId);
        seen.push_back(projects);
      });
  ASSERT_TRUE(runUntil([&] { return seen.size() == 1; }));
  EXPECT_EQ(seen[0], (std::vector<std::string>{"a-listed", "b-listed"}));
  run(database().acknowledgeProjectNavigation(kUser, "a-listed", 1, 1));
  ASSERT_TRUE(runUntil([&] { return seen.size() == 2; }));
  EXPECT_EQ(seen[1], (std::vector<std::string>{"b-listed"}));
  // The project row exists already, so only the membership is new. The pending row for "foreign"
  // was written earlier and is not touched here, so the emission must come from the membership.
  addAccountProject(kUser, "foreign");
  ASSERT_TRUE(runUntil([&] { return seen.size() == 3; })) << "the membership table is watched too";
  EXPECT_EQ(seen[2], (std::vector<std::string>{"b-listed", "foreign"}));
  subscription.cancel();
}

// `markAllLocalNavigationPending` marks rows again across all profiles, under two conditions: this
// installation wrote the row, and the project is on the machine asked for. The rows for "there"
// and "user-3" each miss just one of them.
TEST_F(NavigationQueriesTest, rows_this_installation_wrote_for_a_machine_are_marked_again) {
  // The query compares with the id the database keeps for itself, so `kInstallation` would not do
  // as the origin.
  const std::string installation = await(database().installationId());
  const Instant now = clock().now();
  run(store().insert(database().projects(), ProjectsCompanion::insert("here", "local", "A", "/a", now, now)));
  run(store().insert(database().projects(), ProjectsCompanion::insert("there", "box", "B", "/b", now, now)));
  run(database().setProjectNavigation(kUser, "here", "agent", "s1", installation, true));
  run(database().setProjectNavigation("user-2", "here", "agent", "s1", installation, true));
  run(database().setProjectNavigation(kUser, "there", "agent", "s1", installation, true));
  // Acknowledging all three rows makes them not pending, so a mark found at the end must come from
  // the call under test.
  run(database().acknowledgeProjectNavigation(kUser, "here", 1, 1));
  run(database().acknowledgeProjectNavigation("user-2", "here", 1, 1));
  run(database().acknowledgeProjectNavigation(kUser, "there", 1, 1));
  RemoteProjectNavigation downloaded;
  downloaded.profileId = "user-3";
  downloaded.projectId = "here";
  downloaded.originInstallationId = "installation-b";
  downloaded.version = 1;
  run(database().applyRemoteProjectNavigation(downloaded));

  // Without an argument the call covers the machine "local", the one "here" belongs to.
  run(database().markAllLocalNavigationPending());
  EXPECT_TRUE(projectState("here").localPendingSync);
  // Marking again raises the revision as well. A late acknowledgement of revision 1 is then stale
  // and cannot clear the new mark.
  EXPECT_EQ(projectState("here").localRevision, 2);
  EXPECT_TRUE(projectState("here", "user-2").localPendingSync) << "every profile's rows";
  EXPECT_FALSE(projectState("there").localPendingSync) << "another machine's project";
  EXPECT_FALSE(projectState("here", "user-3").localPendingSync) << "written by another installation";
  // A machine without projects has nothing to mark; the call only has to finish.
  run(database().markAllLocalNavigationPending("nothing-there"));
}

// Clearing takes the pending mark and the error off the active navigation and the project rows of
// one profile. The revision stays, since no selection changes.
TEST_F(NavigationQueriesTest, clearing_pending_drops_every_mark_of_the_profile_only) {
  showSection("account");
  run(database().setProjectNavigation(kUser, "p1", "agent", "s1", kInstallation, true));
  run(database().setProjectNavigation("user-2", "p1", "agent", "s1", kInstallation, true));
  // Gives the project row an error, so that its clearing can be seen below.
  run(database().markProjectNavigationSyncFailed(kUser, "p1", 1, "offline"));
  run(database().clearNavigationPending(kUser));
  EXPECT_FALSE(profile().localPendingSync);
  EXPECT_EQ(profile().localRevision, 1);
  EXPECT_FALSE(projectState("p1").localPendingSync);
  EXPECT_EQ(projectState("p1").lastSyncError, std::nullopt);
  EXPECT_TRUE(projectState("p1", "user-2").localPendingSync);
  // A profile without any rows is accepted; all that is tested is that the call completes.
  run(database().clearNavigationPending("nobody"));
}

}  // namespace
}  // namespace vessa
