/*
 * Runs the project queries against a test database and checks how local changes, server records
 * and writebacks from other devices settle on one row. Local changes raise a project's version and
 * mark it pending, an acknowledgement clears the mark for the version that was sent, and merged
 * server records are weighed by version, time, owner and machine. The fixture wraps the calls that
 * are used most, while config and cloudRecord build the local and the server side of a project.
 * Other tests cover account membership, sealed names, the pending streams, bulk repairs and the
 * general slot.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "core/text/uuid.h"
#include "database/app_database.h"
#include "support/database_fixture.h"

namespace vessa {
namespace {

constexpr char kUser[] = "user-1";

class ProjectQueriesTest : public test::DatabaseTest {
 public:
  using test::DatabaseTest::run;

  // Looks the row up without an account or deletion filter, so tests can inspect deleted, unowned
  // and foreign rows. The id must exist, or value() throws.
  Project row(const std::string& id) { return run(database().projectRowUnscoped(id)).value(); }
  // Passing syncs as false stores the project without a pending mark.
  ProjectConfig upsert(ProjectConfig project, const std::string& profile = kUser, bool syncs = true) {
    return run(database().upsertProject(std::move(project), profile, syncs));
  }
  // Lists what a profile sees, so deleted projects and projects it has no membership in are
  // absent.
  std::vector<std::string> visible(const std::string& profile) {
    std::vector<std::string> ids;
    auto projects = run(database().watchProjects(profile).first());
    for (const auto& project : projects) ids.push_back(project.id);
    return ids;
  }
  // The devices are the machines still in the account, and leaving them out means that the set is
  // not known. The last argument is the id under which the server lists this computer's own
  // projects.
  void merge(std::vector<Json> records, std::optional<std::set<std::string>> devices = std::nullopt) {
    run(database().mergeCloudProjects(kUser, std::move(records), std::move(devices), "this-installation"));
  }
};

ProjectConfig config(std::string id, std::string name = "Web") {
  // The third value is the host, and "local" stands for this computer.
  return ProjectConfig{std::move(id), std::move(name), "local", "/src/web", std::nullopt, std::nullopt};
}

// A project as the backend lists it.
Json cloudRecord(const std::string& id, std::int64_t version, const std::string& updatedAt,
                 const std::string& machine = "laptop") {
  // Name and path do not appear in the clear, only as sealed metadata, so a project first seen
  // through such a record is stored with an empty name. The pin rank is null unless a test sets
  // it, which makes it visible when a record has replaced a local rank.
  return Json{{"id", id},
              {"user_id", kUser},
              {"machine_installation_id", machine},
              {"sealed_meta", Json{{"n", "nonce"}, {"c", "cipher"}}},
              {"sealed_key_version", 2},
              {"pin_rank", nullptr},
              {"version", version},
              {"created_at", "2026-12-01T08:00:00.123456+00:00"},
              {"updated_at", updatedAt},
              {"deleted_at", nullptr}};
}

TEST_F(ProjectQueriesTest, a_project_without_id_gets_one_and_is_listed) {
  auto stored = upsert(config(""));
  EXPECT_TRUE(isUuid(stored.id));
  EXPECT_EQ(visible(kUser), std::vector<std::string>{stored.id});
  const auto project = row(stored.id);
  EXPECT_EQ(project.version, 1);
  EXPECT_EQ(project.createdAt, project.updatedAt);
  EXPECT_EQ(project.userId, kUser);
  EXPECT_TRUE(project.localPendingSync);
}

TEST_F(ProjectQueriesTest, a_signed_out_project_is_claimed_by_the_first_account_that_syncs_it) {
  // Made while signed out: the row has no owner and nothing waits for upload.
  upsert(config("p1"), "local", false);
  EXPECT_EQ(row("p1").userId, std::nullopt);
  EXPECT_FALSE(row("p1").localPendingSync);
  upsert(config("p1", "Renamed"), kUser, true);
  const auto claimed = row("p1");
  EXPECT_EQ(claimed.userId, kUser);
  EXPECT_TRUE(claimed.localPendingSync);
  // Claiming goes through an ordinary upsert, so the version rises from 1 to 2 along with the
  // rename.
  EXPECT_EQ(claimed.version, 2);
  EXPECT_EQ(claimed.name, "Renamed");
  // The signed-out profile keeps its membership, so the project is listed in both places after the
  // claim.
  EXPECT_EQ(visible("local"), std::vector<std::string>{"p1"});
  EXPECT_EQ(visible(kUser), std::vector<std::string>{"p1"});

  // A second account cannot take over an owned project. The refusal must leave no trace: the name
  // stays and user-2 gets no membership.
  auto refused = failureOf(database().upsertProject(config("p1", "Taken"), "user-2", true));
  ASSERT_TRUE(errorAs<StateError>(refused));
  EXPECT_EQ(errorAs<StateError>(refused)->message(), "Project belongs to another account");
  EXPECT_EQ(row("p1").name, "Renamed");
  EXPECT_TRUE(visible("user-2").empty()) << "no membership either";
}

TEST_F(ProjectQueriesTest, an_upsert_revives_a_deleted_project_with_its_rank_and_layout) {
  auto project = config("p1");
  project.pinRank = 2.5;
  project.razuLayout = RazuLayoutMode::terminalOnly;
  upsert(project);
  run(database().softDeleteProject("p1"));
  EXPECT_TRUE(visible(kUser).empty());
  // The scoped lookup hides a deleted project, while the unscoped one still finds it at version 2.
  EXPECT_EQ(run(database().projectRow(kUser, "p1")), std::nullopt);
  EXPECT_EQ(row("p1").version, 2);
  // Deleting an unknown id passes without an error.
  run(database().softDeleteProject("unknown"));

  // These new values must be ignored on revival, since the stored rank 2.5 and layout win over
  // what the upsert brings. The versions run 1 for the insert, 2 for the deletion and 3 for the
  // revival.
  project.pinRank = 9;
  project.razuLayout = RazuLayoutMode::both;
  upsert(project);
  const auto revived = run(database().watchProjects(kUser).first());
  ASSERT_EQ(revived.size(), 1u);
  EXPECT_EQ(revived[0].pinRank, 2.5);
  EXPECT_EQ(revived[0].razuLayout, RazuLayoutMode::terminalOnly);
  EXPECT_EQ(row("p1").version, 3);

  // A layout name the app does not know is read back as no layout instead of failing the whole
  // list.
  run(database().setProjectRazuLayout("p1", "sideways"));
  EXPECT_EQ(run(database().watchProjects(kUser).first())[0].razuLayout, std::nullopt);
}

TEST_F(ProjectQueriesTest, sealed_names_are_filled_in_only_where_empty) {
  // Both records arrive sealed and without a name, one from "laptop" and one from "desk", so the
  // lookup by machine finds one of the two.
  merge({cloudRecord("p1", 1, "2026-12-01T09:00:00Z"), cloudRecord("p2", 1, "2026-12-01T09:00:00Z", "desk")});
  EXPECT_EQ(run(database().lockedSealedProjects(kUser)).size(), 2u);
  EXPECT_EQ(run(database().lockedSealedProjects(kUser, "desk")).size(), 1u);
  run(database().hydrateRemoteProjectSemantics("p1", "laptop", "Api", "/srv/api"));
  // The name and path are already filled in by now, so this call changes nothing.
  run(database().hydrateRemoteProjectSemantics("p1", "laptop", "Other", "/other"));
  EXPECT_EQ(row("p1").name, "Api");
  EXPECT_EQ(row("p1").path, "/srv/api");
  // Opening the names keeps the sealed form in the row, stored as compact JSON text.
  EXPECT_EQ(row("p1").sealedMeta, "{\"n\":\"nonce\",\"c\":\"cipher\"}");
  EXPECT_EQ(run(database().lockedSealedProjects(kUser)).size(), 1u);
  // A deleted project no longer counts as locked, even though its name was never opened.
  run(database().softDeleteProject("p2"));
  EXPECT_TRUE(run(database().lockedSealedProjects(kUser)).empty());
}

// A project row after each step of its sync, from a row of another machine
// that the user changed locally (pending at version 3, stored at 10:00:00).
struct ProjectTransition {
  const char* name;
  // Takes no id, unlike the idea table, because every case works on the project "p1".
  std::function<void(ProjectQueriesTest&, AppDatabase&)> act;
  bool pending;
  std::int64_t version;
  std::optional<double> pinRank;
  bool deleted;
};

TEST_F(ProjectQueriesTest, a_project_follows_each_step_of_its_sync) {
  // Each case starts at version 3 with rank 1.0, pending. Acknowledging version 3 clears the mark
  // and keeps the version; acknowledging version 2 does nothing. A server row of version 7 is held
  // off while the local change is unsent, and once that is acknowledged it replaces the row, rank
  // included.
  const std::vector<ProjectTransition> cases = {
      {"local change", [](auto& t, auto& db) { t.run(db.setProjectPinRank("p1", 4.0)); }, true, 4, 4.0, false},
      {"acknowledged at the sent version", [](auto& t, auto& db) { t.run(db.clearPendingSync("p1", 3)); },
       false, 3, 1.0, false},
      {"acknowledged at a stale version", [](auto& t, auto& db) { t.run(db.clearPendingSync("p1", 2)); },
       true, 3, 1.0, false},
      {"newer server row meets the pending change",
       [](auto& t, auto&) { t.merge({cloudRecord("p1", 7, "2026-12-01T11:00:00Z")}); }, true, 3, 1.0, false},
      {"newer server row once acknowledged",
       [](auto& t, auto& db) {
         t.run(db.clearPendingSync("p1", 3));
         t.merge({cloudRecord("p1", 7, "2026-12-01T11:00:00Z")});
       },
       false, 7, std::nullopt, false},
      {"server row of the same version and second",
       [](auto& t, auto& db) {
         t.run(db.clearPendingSync("p1", 3));
         // Differs from the stored time by 0.9 seconds alone. With equal versions times are
         // compared by whole seconds, so this row is not newer and its rank 8.0 must not appear.
         auto record = cloudRecord("p1", 3, "2026-12-01T10:00:00.900Z");
         record["pin_rank"] = 8.0;
         t.merge({record});
       },
       false, 3, 1.0, false},
      {"stale server row",
       [](auto& t, auto& db) {
         t.run(db.clearPendingSync("p1", 3));
         // The time is two hours later but version 2 is below 3, so the version decides and the
         // row is ignored.
         t.merge({cloudRecord("p1", 2, "2026-12-01T12:00:00Z")});
       },
       false, 3, 1.0, false},
      {"deletion from a machine no longer in the account",
       [](auto& t, auto&) {
         auto record = cloudRecord("p1", 5, "2026-12-01T11:00:00Z");
         record["deleted_at"] = "2026-12-01T11:00:00Z";
         // The record belongs to "laptop", which is not in this set. No such machine can settle
         // the pending change any more, so the deletion goes through over it: version 5, rank
         // gone, mark kept.
         t.merge({record}, std::set<std::string>{"desk"});
       },
       true, 5, std::nullopt, true},
      {"deletion from a machine still in the account",
       [](auto& t, auto&) {
         auto record = cloudRecord("p1", 5, "2026-12-01T11:00:00Z");
         record["deleted_at"] = "2026-12-01T11:00:00Z";
         // The same deletion with "laptop" still in the account: now the pending change holds it
         // off and the row stays at version 3.
         t.merge({record}, std::set<std::string>{"laptop"});
       },
       true, 3, 1.0, false},
  };
  for (const auto& step : cases) {
    SCOPED_TRACE(step.name);
    // The cases share one database and one project id, so a row left by the last case would affect
    // the merge that follows.
    run(store().deleteWhere(database().projects(), Query()));
    auto start = cloudRecord("p1", 2, "2026-12-01T10:00:00Z");
    // Differs from the local rank 1.0 set next, so the two sources can be told apart.
    start["pin_rank"] = 0.5;
    merge({start});
    // Takes the merged row from version 2 to 3 and marks it pending.
    run(database().setProjectPinRank("p1", 1.0));
    Query back;
    back.where = "id = 'p1'";
    ProjectsCompanion stamp;
    // Setting the rank also moved the update time. Putting it back to a fixed second lets the
    // cases compare against known times; the version and the pending mark are left as they are.
    stamp.updatedAt = Instant::parseIso8601("2026-12-01T10:00:00Z").value();
    run(store().update(database().projects(), stamp, back));

    step.act(*this, database());
    const auto project = row("p1");
    EXPECT_EQ(project.localPendingSync, step.pending);
    EXPECT_EQ(project.version, step.version);
    EXPECT_EQ(project.pinRank, step.pinRank);
    EXPECT_EQ(project.deletedAt.has_value(), step.deleted);
  }
}

TEST_F(ProjectQueriesTest, an_edit_racing_the_acknowledgement_keeps_its_pending_mark) {
  upsert(config("p1"));
  // The uploader sent version 1; the user renames before the answer lands.
  auto edited = database().upsertProject(config("p1", "Renamed"), kUser, true).start();
  // Started while the rename may still be running. Whichever runs first, the project ends at
  // version 2 and pending, because an acknowledgement of version 1 cannot clear a mark set by
  // version 2.
  auto acknowledged = database().clearPendingSync("p1", 1).start();
  await(edited);
  await(acknowledged);
  EXPECT_TRUE(row("p1").localPendingSync);
  EXPECT_EQ(row("p1").version, 2);
}

TEST_F(ProjectQueriesTest, cloud_records_claim_rows_but_never_overwrite_this_computers_projects) {
  upsert(config("own"), "local", false);
  upsert(config("foreign"), "user-2", true);
  // Three records at once: one for this computer's own unowned project, one whose id belongs to
  // another account here, and one unknown so far.
  merge({cloudRecord("own", 9, "2026-12-02T00:00:00Z", "this-installation"),
         cloudRecord("foreign", 9, "2026-12-02T00:00:00Z"), cloudRecord("fresh", 4, "2026-12-02T00:00:00Z")});
  const auto own = row("own");
  EXPECT_EQ(own.userId, kUser);
  // Only the owner is taken from the record. Version 9 is not, because this computer is the source
  // of its own projects.
  EXPECT_EQ(own.version, 1);
  EXPECT_EQ(own.name, "Web");
  // A row owned by another account is left untouched, however new the record is.
  EXPECT_EQ(row("foreign").version, 1);
  EXPECT_EQ(row("foreign").userId, "user-2");
  const auto fresh = row("fresh");
  EXPECT_EQ(fresh.machineId, "laptop");
  EXPECT_EQ(fresh.name, "");
  EXPECT_EQ(fresh.version, 4);
  // Compared in whole seconds, since the record's creation time carries a fraction.
  EXPECT_EQ(fresh.createdAt.secondsSinceEpoch(), Instant::parseIso8601("2026-12-01T08:00:00Z")->secondsSinceEpoch());
  EXPECT_EQ(run(database().accountProjectIds(kUser)), (std::set<std::string>{"fresh", "own"}));

  auto mistyped = cloudRecord("late", 1, "2026-12-02T00:00:00Z");
  // A string where a number belongs makes the record unreadable. The merge fails at that record
  // and does not undo those before it, so callers must expect a partly merged list after an error.
  mistyped["version"] = "one";
  auto failure = failureOf(database().mergeCloudProjects(
      kUser, {cloudRecord("early", 1, "2026-12-02T00:00:00Z"), mistyped}, std::nullopt, "this-installation"));
  EXPECT_TRUE(errorAs<FormatError>(failure));
  EXPECT_TRUE(run(database().projectRowUnscoped("early")).has_value()) << "records before it stay merged";
  EXPECT_FALSE(run(database().projectRowUnscoped("late")).has_value());
}

TEST_F(ProjectQueriesTest, writebacks_from_other_devices_apply_only_when_newer) {
  ProjectWriteback writeback;
  writeback.projectId = "p1";
  writeback.profileId = kUser;
  writeback.name = "Web";
  writeback.path = "/src/web";
  writeback.createdAt = Instant::parseIso8601("2026-12-01T08:00:00Z").value();
  writeback.updatedAt = Instant::parseIso8601("2026-12-01T09:00:00Z").value();
  writeback.version = 2;
  // The project does not exist yet, so the writeback creates it as one of this computer's own,
  // pending so that the server hears of it.
  run(database().applyProjectWriteback(writeback));
  EXPECT_EQ(row("p1").machineId, "local");
  EXPECT_TRUE(row("p1").localPendingSync);

  writeback.name = "Ignored";
  run(database().applyProjectWriteback(writeback));
  EXPECT_EQ(row("p1").name, "Web") << "same version and time";

  // The update time stays the same, so the higher version alone makes this one newer. It also
  // still carries the name "Ignored", which a deletion must not apply.
  writeback.version = 3;
  writeback.deletedAt = writeback.updatedAt;
  run(database().applyProjectWriteback(writeback));
  EXPECT_EQ(row("p1").name, "Web") << "a deletion keeps the name";
  EXPECT_TRUE(row("p1").deletedAt.has_value());

  // Reads writeback by reference, so each call tries the values set just before it. An outcome
  // other than a state error gives a text that matches neither expected message.
  auto refusal = [&] {
    auto failure = failureOf(database().applyProjectWriteback(writeback));
    const auto* error = errorAs<StateError>(failure);
    return error ? error->message() : std::string("no state error");
  };
  writeback.profileId = "user-2";
  // Raised above the stored 3, so the attempt cannot be passed over as old before the account is
  // checked.
  writeback.version = 4;
  EXPECT_EQ(refusal(), "Project writeback account mismatch");
  merge({cloudRecord("remote", 1, "2026-12-01T09:00:00Z")});
  // This project came from "laptop", and a writeback may change only projects of this computer.
  writeback.projectId = "remote";
  writeback.profileId = kUser;
  EXPECT_EQ(refusal(), "Project id belongs to another host");
}

TEST_F(ProjectQueriesTest, pending_streams_split_this_computers_projects_from_other_hosts) {
  upsert(config("own"));
  auto onHost = config("on-host");
  onHost.hostId = "ssh-box";
  // Stored without sync, so it has no owner and is not pending until the rank is set on the next
  // line.
  upsert(onHost, kUser, false);
  run(database().setProjectPinRank("on-host", 1.0));
  merge({cloudRecord("on-laptop", 1, "2026-12-01T09:00:00Z")});
  // The merge left this row clean; the local rank change is what puts it in the stream.
  run(database().setProjectPinRank("on-laptop", 1.0));

  auto ids = [](const std::vector<Project>& rows) {
    // Collects into a set because the order within the streams is not under test.
    std::set<std::string> found;
    for (const auto& row : rows) found.insert(row.id);
    return found;
  };
  EXPECT_EQ(ids(run(database().watchPendingProjects(kUser).first())), std::set<std::string>{"own"});
  EXPECT_EQ(ids(run(database().watchPendingRemoteProjects(kUser).first())), std::set<std::string>{"on-laptop"})
      << "an unowned project counts only on a saved SSH host";
  // Saving the host is the only change between the two reads, so it alone brings "on-host" into
  // the stream.
  run(database().upsertSshHost(HostConfig{.id = "ssh-box", .name = "Box", .address = "10.0.0.2", .port = 22,
                                          .username = "me", .auth = HostAuth::key,
                                          .transport = HostTransport::direct, .relayHostname = std::nullopt}));
  EXPECT_EQ(ids(run(database().watchPendingRemoteProjects(kUser).first())),
            (std::set<std::string>{"on-host", "on-laptop"}));
  EXPECT_EQ(run(database().projectWritebackRow(kUser, "on-host"))->machineId, "ssh-box");
  // This computer's own project has no writeback row, as no other host needs to be told.
  EXPECT_EQ(run(database().projectWritebackRow(kUser, "own")), std::nullopt);
}

TEST_F(ProjectQueriesTest, bulk_marks_and_repairs_touch_only_what_they_name) {
  upsert(config("own"), "local", false);
  merge({cloudRecord("remote", 1, "2026-12-01T09:00:00Z")});
  run(database().markAllLocalProjectsPending());
  EXPECT_TRUE(row("own").localPendingSync);
  // A plain mark queues the project at its present version; passing true raises the version as
  // well, from 1 to 2.
  EXPECT_EQ(row("own").version, 1);
  run(database().markAllLocalProjectsPending(true));
  EXPECT_EQ(row("own").version, 2);
  EXPECT_FALSE(row("remote").localPendingSync);
  EXPECT_TRUE(run(database().hasLiveLocalProjects()));

  // The nameless "remote" is filled in and becomes a project of this computer, while "own" already
  // has a name and keeps it.
  run(database().hydrateLocalProjects({{"remote", "Api", "/srv/api"}, {"own", "Other", "/other"}}));
  EXPECT_EQ(row("remote").machineId, "local");
  EXPECT_EQ(row("own").name, "Web");

  run(database().setActiveNavigation(kUser, "project", "gone", "devices", "installation-a", true));
  // The active project "gone" does not exist. The repair moves the profile to "own" without
  // marking it pending, so a repair is not sent on as a choice of the user.
  run(database().repairActiveProject(kUser, "own"));
  auto profile = run(database().activeNavigationState(kUser)).value();
  EXPECT_EQ(profile.activeProjectId, "own");
  EXPECT_FALSE(profile.localPendingSync);
  // With no project to fall back on, the navigation item is cleared altogether.
  run(database().repairActiveProject(kUser, std::nullopt));
  EXPECT_EQ(run(database().activeNavigationState(kUser))->activeNavItemKind, std::nullopt);
  EXPECT_FALSE(run(database().hasLiveProject("gone")));
}

TEST_F(ProjectQueriesTest, the_general_slot_holds_one_pinned_general_project_at_a_time) {
  auto project = [](std::string id, std::string path, std::optional<double> rank) {
    // Every project here bears the name "General", "web" too, so the name cannot be what tells
    // them apart; the paths differ.
    return ProjectConfig{std::move(id), "General", "local", std::move(path), rank, std::nullopt};
  };
  upsert(project("g-local", "/home/u/VessaLink/General", std::nullopt));
  upsert(project("g-box", "/srv/u/VessaLink/General", std::nullopt));
  upsert(project("g-mini", "/Users/u/.vessalink/general", std::nullopt));
  upsert(project("web", "/src/web", std::nullopt));
  // The general slot starts out with "g-box" at 40, below the ordinary pin at 100. The new holder
  // is expected at 20, half of the lowest rank.
  run(database().setProjectPinRank("g-box", 40.0));
  run(database().setProjectPinRank("web", 100.0));

  // Declared before the subscription so that it outlives it, as the callback writes into this
  // list.
  std::vector<std::vector<ProjectConfig>> seen;
  auto subscription = database().watchProjects(kUser).listen(
      [&seen](const std::vector<ProjectConfig>& projects) { seen.push_back(projects); });
  ASSERT_TRUE(runUntil([&] { return !seen.empty(); }));
  // Drops the lists from before the change, where "g-box" rightly held the slot and would fail the
  // check below.
  seen.clear();

  EXPECT_TRUE(run(database().setGeneralSlot(kUser, "g-local")));
  ASSERT_TRUE(runUntil([&] { return !seen.empty() && row("g-local").pinRank.has_value(); }));
  // Lets late notifications arrive, so that the loop sees every list sent out after the change.
  runUntilIdle();
  // Watchers never see the slot empty or held twice: both writes landed at once.
  for (const auto& projects : seen) {
    std::vector<std::string> pinnedGenerals;
    for (const auto& p : projects) {
      // Leaves out "web", whose pin has nothing to do with the slot.
      if (p.pinRank && p.id != "web") pinnedGenerals.push_back(p.id);
    }
    EXPECT_EQ(pinnedGenerals, std::vector<std::string>{"g-local"});
  }
  EXPECT_EQ(row("g-local").pinRank, 20.0);  // below every pinned rank, the unpinned one's included
  EXPECT_EQ(row("g-box").pinRank, std::nullopt);
  EXPECT_EQ(row("web").pinRank, 100.0);
  // Losing the slot is a change of its own and has to be uploaded too.
  EXPECT_TRUE(row("g-box").localPendingSync);

  // Only a General project can take the slot.
  EXPECT_FALSE(run(database().setGeneralSlot(kUser, "web")));
  // The path of "g-mini" would qualify, but the project is not this user's. Both refusals leave
  // the slot as it was.
  EXPECT_FALSE(run(database().setGeneralSlot("another-user", "g-mini")));
  EXPECT_EQ(row("g-local").pinRank, 20.0);
}

}  // namespace
}  // namespace vessa
