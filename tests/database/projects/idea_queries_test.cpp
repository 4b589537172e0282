/*
 * Runs the idea queries against a test database and reads the rows back to see what each query
 * left behind. An idea row carries a local revision, the last revision the server accepted, the
 * server's version and a pending mark, and the sync tests show how inserts, edits,
 * acknowledgements, refusals and server rows move these four. Further tests cover the limits on
 * synced and pinned ideas, deletion, the claiming of signed-out ideas, key rotation and list
 * order. The fixture's helpers build the inputs. The table-driven sync test empties the ideas
 * table before each case, because its cases share one database.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "database/app_database.h"
#include "database/row_queries.h"
#include "support/database_fixture.h"

namespace vessa {
namespace {

constexpr char kUser[] = "user-1";
constexpr char kProject[] = "project-1";

// Names run in its public section so that the step functions of the table below can call it
// through a plain fixture reference.
class IdeaQueriesTest : public test::DatabaseTest {
 public:
  using test::DatabaseTest::run;

  // The defaults give an idea that waits for its first upload at revision 1. Tests pass pending as
  // false for an idea that is held back or made while signed out, and an error to say why it is
  // held back.
  IdeaRow add(const std::string& body, bool pending = true, std::optional<std::string> error = std::nullopt,
              const std::string& user = kUser) {
    NewIdea idea;
    idea.userId = user;
    idea.projectId = kProject;
    idea.keyMachineId = "local";
    idea.originInstallationId = "installation-a";
    idea.body = body;
    idea.pending = pending;
    idea.syncError = std::move(error);
    return run(database().insertIdea(idea));
  }
  // Deleted ideas are found too, since ideaRow also returns tombstones. The idea has to exist for
  // that user, as value() throws on an empty result.
  IdeaRow idea(const std::string& id, const std::string& user = kUser) {
    return run(database().ideaRow(user, id)).value();
  }
  // Builds a server row that this computer can already read. Resetting opened turns it into a
  // locked idea, of which only the sealed content is known. The key machine is another one, so a
  // test about this computer's own keys has to replace it.
  RemoteIdea remote(const std::string& id, std::int64_t version, const std::string& body) {
    RemoteIdea row;
    row.userId = kUser;
    row.id = id;
    row.projectId = kProject;
    row.keyMachineId = "laptop";
    row.originInstallationId = "installation-b";
    row.contentSealed = "{\"n\":\"x\",\"c\":\"y\"}";
    row.sealedKeyVersion = 1;
    row.opened = IdeaContent{"Title", body, "idea", std::nullopt};
    row.createdAt = Instant::parseIso8601("2026-12-01T08:00:00Z").value();
    row.updatedAt = Instant::parseIso8601("2026-12-01T09:00:00Z").value();
    row.version = version;
    return row;
  }
  // The revision is the local one that was uploaded, while the version is the number the server
  // gave the stored result. Mixing them up would still compile, as both are plain integers.
  IdeaAcknowledgement acknowledgement(const std::string& id, std::int64_t revision, std::int64_t version) {
    IdeaAcknowledgement accepted;
    accepted.userId = kUser;
    accepted.id = id;
    accepted.revision = revision;
    accepted.contentSealed = "sealed";
    accepted.sealedKeyVersion = 1;
    accepted.updatedAt = Instant::parseIso8601("2026-12-01T10:00:00Z").value();
    accepted.version = version;
    return accepted;
  }
};

// An idea after each step of its sync, from one stored by the server at
// version 3 and edited since (pending at revision 2).
struct IdeaTransition {
  const char* name;
  // Receives the id because each case inserts its idea afresh and so works on a new row.
  std::function<void(IdeaQueriesTest&, AppDatabase&, const std::string&)> act;
  bool pending;
  std::int64_t revision;
  // Lags behind revision while an edit is unsent: 1 against 2 at the start of each case.
  std::int64_t syncedRevision;
  std::int64_t version;
  std::optional<std::string> error;
  std::optional<std::string> body;
};

TEST_F(IdeaQueriesTest, an_idea_follows_each_step_of_its_sync) {
  // Each case starts pending at revision 2, synced revision 1, version 3 and body "b". A real edit
  // moves the revision to 3, while saving "b" again leaves it at 2. Acknowledging revision 2
  // clears the mark, but acknowledging revision 1 only takes over version 4, because the edit made
  // since is still unsent. A version conflict stays pending with its error, whereas a size refusal
  // stops being pending. A server row of version 3 changes nothing; version 5 replaces the body
  // and raises the synced revision to 2, so nothing is left to send.
  const std::vector<IdeaTransition> cases = {
      {"local edit", [](auto& t, auto& db, auto& id) { t.run(db.updateIdeaPlaintext(kUser, id, "c", "C", true)); },
       true, 3, 1, 3, std::nullopt, "c"},
      {"unchanged edit", [](auto& t, auto& db, auto& id) { t.run(db.updateIdeaPlaintext(kUser, id, "b", std::nullopt,
                                                                                         false)); },
       true, 2, 1, 3, std::nullopt, "b"},
      {"acknowledged at the current revision",
       [](auto& t, auto& db, auto& id) { t.run(db.acknowledgeIdea(t.acknowledgement(id, 2, 4))); },
       false, 2, 2, 4, std::nullopt, "b"},
      {"acknowledged at a stale revision",
       [](auto& t, auto& db, auto& id) { t.run(db.acknowledgeIdea(t.acknowledgement(id, 1, 4))); },
       true, 2, 1, 4, std::nullopt, "b"},
      {"version conflict", [](auto& t, auto& db, auto& id) { t.run(db.recordIdeaSyncError(kUser, id,
                                                                                           "version_conflict")); },
       true, 2, 1, 3, "version_conflict", "b"},
      {"refused for size",
       [](auto& t, auto& db, auto& id) { t.run(db.recordIdeaSyncError(kUser, id, "too_large", true)); },
       false, 2, 1, 3, "too_large", "b"},
      {"server row of the stored version",
       [](auto& t, auto& db, auto& id) { EXPECT_FALSE(t.run(db.applyRemoteIdea(t.remote(id, 3, "server")))); },
       true, 2, 1, 3, std::nullopt, "b"},
      {"newer server row replaces the pending edit",
       [](auto& t, auto& db, auto& id) { EXPECT_TRUE(t.run(db.applyRemoteIdea(t.remote(id, 5, "server")))); },
       false, 2, 2, 5, std::nullopt, "server"},
  };
  for (const auto& step : cases) {
    SCOPED_TRACE(step.name);
    // Without this, the ideas of earlier cases would stay in the table next to the one under test.
    run(store().deleteWhere(database().ideas(), Query()));
    const std::string id = add("a").id;
    // Insert gives revision 1, this acknowledgement sets synced revision 1 and version 3, and the
    // edit after it raises the revision to 2 and sets the pending mark again.
    run(database().acknowledgeIdea(acknowledgement(id, 1, 3)));
    run(database().updateIdeaPlaintext(kUser, id, "b", std::nullopt, true));

    step.act(*this, database(), id);
    const auto row = idea(id);
    EXPECT_EQ(row.localPendingSync, step.pending);
    EXPECT_EQ(row.localRevision, step.revision);
    EXPECT_EQ(row.localSyncedRevision, step.syncedRevision);
    EXPECT_EQ(row.version, step.version);
    EXPECT_EQ(row.localSyncError, step.error);
    EXPECT_EQ(row.body, step.body);
  }
}

TEST_F(IdeaQueriesTest, an_edit_racing_the_acknowledgement_keeps_its_pending_mark) {
  const std::string id = add("a").id;
  // Both queries are started before either is awaited, so they overlap. The result must not depend
  // on which runs first: an acknowledgement of revision 1 either comes before the edit marks the
  // row again, or finds revision 2 and leaves the mark alone.
  auto edited = database().updateIdeaPlaintext(kUser, id, "b", std::nullopt, true).start();
  auto acknowledged = database().acknowledgeIdea(acknowledgement(id, 1, 1)).start();
  await(edited);
  await(acknowledged);
  EXPECT_TRUE(idea(id).localPendingSync);
  EXPECT_EQ(idea(id).localSyncedRevision, 1);
}

TEST_F(IdeaQueriesTest, a_locked_idea_is_never_overwritten_by_an_edit) {
  auto locked = remote("locked", 1, "");
  // With no opened content the row is stored without a body, which is what makes it locked.
  locked.opened.reset();
  ASSERT_TRUE(run(database().applyRemoteIdea(locked)));
  EXPECT_EQ(run(database().lockedIdeasForMachine("laptop")).size(), 1u);
  // The edit has to be dropped without an error. If it were stored, text typed without sight of
  // the sealed content would be queued to replace it.
  run(database().updateIdeaPlaintext(kUser, "locked", "typed", std::nullopt, true));
  EXPECT_EQ(idea("locked").body, std::nullopt);
  EXPECT_FALSE(idea("locked").localPendingSync);

  run(database().unlockIdeaPlaintext(kUser, "locked", IdeaContent{"T", "opened", "idea", std::nullopt}));
  // The second unlock finds a body already in place and must not replace it, so "opened" stays.
  run(database().unlockIdeaPlaintext(kUser, "locked", IdeaContent{"T", "again", "idea", std::nullopt}));
  EXPECT_EQ(idea("locked").body, "opened");
  EXPECT_TRUE(run(database().lockedIdeasForMachine("laptop")).empty());
  EXPECT_EQ(run(database().setIdeaPinned(kUser, "locked", true)), SetIdeaPinnedResult::updated);
}

TEST_F(IdeaQueriesTest, at_most_fifty_ideas_of_a_project_take_part_in_sync) {
  // These 47 are pending and count towards the limit of 50.
  for (int i = 0; i < 47; ++i) add("idea " + std::to_string(i));
  std::vector<std::string> heldBack;
  for (int i = 0; i < 5; ++i) {
    heldBack.push_back(add("held " + std::to_string(i), false, "sync_limit").id);
    // Gives each held-back idea its own creation time, so that "the oldest first" has one clear
    // answer.
    advance(seconds(1));
  }
  // An idea refused for size is not pending either, yet it still takes a place: 47 + 1 = 48, with
  // the five "sync_limit" ideas left out.
  add("too big", false, "too_large");
  EXPECT_EQ(run(database().countSyncableIdeas(kUser, kProject)), 48) << "only the limit holds an idea back";

  // Two promotions at once still leave room for only two.
  auto first = database().promoteLocalOnlyIdeas(kUser, kProject).start();
  // Room is 50 - 48 = 2. If each call counted the places before the other had written, both would
  // promote two and the project would end at 52.
  auto second = database().promoteLocalOnlyIdeas(kUser, kProject).start();
  EXPECT_EQ(await(first) + await(second), 2);
  EXPECT_EQ(run(database().countSyncableIdeas(kUser, kProject)), 50);
  EXPECT_TRUE(idea(heldBack[0]).localPendingSync) << "the oldest first";
  EXPECT_TRUE(idea(heldBack[1]).localPendingSync);
  EXPECT_EQ(idea(heldBack[1]).localSyncError, std::nullopt);
  EXPECT_FALSE(idea(heldBack[2]).localPendingSync);
  EXPECT_EQ(run(database().promoteLocalOnlyIdeas(kUser, kProject)), 0);

  // A deleted idea gives up its place, so the count falls to 49 and exactly one more idea, the
  // next oldest, can move up.
  run(database().markIdeaDeleted(kUser, heldBack[0]));
  EXPECT_EQ(run(database().promoteLocalOnlyIdeas(kUser, kProject)), 1);
  EXPECT_TRUE(idea(heldBack[2]).localPendingSync);
}

TEST_F(IdeaQueriesTest, at_most_ten_ideas_of_a_project_are_pinned) {
  std::vector<std::string> ids;
  for (int i = 0; i < 11; ++i) ids.push_back(add("idea " + std::to_string(i)).id);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(run(database().setIdeaPinned(kUser, ids[i], true)), SetIdeaPinnedResult::updated);
  // The eleventh pin is refused and must leave pinnedAt empty, as the next check shows.
  EXPECT_EQ(run(database().setIdeaPinned(kUser, ids[10], true)), SetIdeaPinnedResult::limitReached);
  EXPECT_EQ(idea(ids[10]).pinnedAt, std::nullopt);
  // Pinning an idea that is already pinned reports no change, even with the limit reached.
  // Unpinning it then frees the place that the eleventh idea takes.
  EXPECT_EQ(run(database().setIdeaPinned(kUser, ids[0], true)), SetIdeaPinnedResult::unchanged);
  EXPECT_EQ(run(database().setIdeaPinned(kUser, ids[0], false)), SetIdeaPinnedResult::updated);
  EXPECT_EQ(run(database().setIdeaPinned(kUser, ids[10], true)), SetIdeaPinnedResult::updated);
  EXPECT_EQ(run(database().setIdeaPinned(kUser, "missing", true)), SetIdeaPinnedResult::unchanged);
  run(database().markIdeaDeleted(kUser, ids[1]));
  // A deleted idea answers locked, unlike an unknown id, which answers unchanged.
  EXPECT_EQ(run(database().setIdeaPinned(kUser, ids[1], false)), SetIdeaPinnedResult::locked);
}

TEST_F(IdeaQueriesTest, deleting_leaves_a_tombstone_only_for_what_the_server_has) {
  const auto unsent = add("never sent");
  const auto sent = add("sent");
  run(database().acknowledgeIdea(acknowledgement(sent.id, 1, 1)));
  // Only an idea the server has never acknowledged may vanish at once. For the sent one the same
  // call returns false and keeps the row, because the server must still be told of the deletion.
  EXPECT_TRUE(run(database().hardDeleteNeverSyncedIdea(kUser, unsent.id)));
  EXPECT_FALSE(run(database().ideaRow(kUser, unsent.id)).has_value());
  EXPECT_FALSE(run(database().hardDeleteNeverSyncedIdea(kUser, sent.id)));
  run(database().markIdeaDeleted(kUser, sent.id));
  // The tombstone drops both the plain and the sealed content but stays pending. Its revision goes
  // from 1 to 2, so the deletion is sent like any other change.
  const auto tombstone = idea(sent.id);
  EXPECT_TRUE(tombstone.deletedAt.has_value());
  EXPECT_EQ(tombstone.body, std::nullopt);
  EXPECT_EQ(tombstone.contentSealed, std::nullopt);
  EXPECT_TRUE(tombstone.localPendingSync);
  EXPECT_EQ(tombstone.localRevision, 2);
  run(database().markIdeaDeleted(kUser, sent.id));
  EXPECT_EQ(idea(sent.id).localRevision, 2) << "a tombstone is not deleted again";
  EXPECT_TRUE(run(database().watchIdeas(kUser, kProject).first()).empty());
}

TEST_F(IdeaQueriesTest, claiming_signed_out_ideas_keeps_the_copy_with_the_newer_change) {
  const auto moved = add("made while signed out", false, std::nullopt, "local");
  const auto needless = add("deleted at once", false, std::nullopt, "local");
  // Deleted before any upload, so it remains as a tombstone under the signed-out user until the
  // claim.
  run(database().markIdeaDeleted("local", needless.id));
  // The same idea in both places: the account's copy is newer.
  auto known = remote("known", 4, "account copy");
  ASSERT_TRUE(run(database().applyRemoteIdea(known)));
  // Rows are kept per user and id: version 2 is accepted here although the account already holds
  // version 4 of the same id.
  known.userId = "local";
  known.version = 2;
  known.opened->body = "old signed-out copy";
  ASSERT_TRUE(run(database().applyRemoteIdea(known)));
  // And one edited while signed out over a clean account copy.
  auto edited = remote("edited", 4, "account copy");
  ASSERT_TRUE(run(database().applyRemoteIdea(edited)));
  edited.userId = "local";
  ASSERT_TRUE(run(database().applyRemoteIdea(edited)));
  // Both copies are at version 4, so the pending edit alone makes the signed-out copy the newer
  // one.
  run(database().updateIdeaPlaintext("local", "edited", "unsent edit", std::nullopt, true));

  // Four signed-out rows exist, two of them sharing an id with an account row. The claim reports
  // 3, and afterwards no row may remain under the signed-out user.
  EXPECT_EQ(run(database().claimLocalIdeas(kUser)), 3);
  EXPECT_TRUE(idea(moved.id).localPendingSync);
  // Claiming counts as a change: the idea was stored at revision 1 without a mark and now has to
  // be uploaded.
  EXPECT_EQ(idea(moved.id).localRevision, 2);
  EXPECT_FALSE(idea(needless.id).localPendingSync) << "the server never needs this deletion";
  EXPECT_EQ(idea("known").body, "account copy");
  EXPECT_EQ(idea("edited").body, "unsent edit");
  EXPECT_TRUE(idea("edited").localPendingSync);
  EXPECT_EQ(idea("edited").version, 4);
  EXPECT_TRUE(run(database().watchPendingIdeas("local").first()).empty());
  // Reads the table directly, so that tombstones a list would hide are counted as well.
  EXPECT_EQ(run(store().select(database().ideas(), matching("user_id = 'local'", {}))).size(), 0u);
  EXPECT_EQ(run(database().claimLocalIdeas("local")), 0);
}

TEST_F(IdeaQueriesTest, a_key_rotation_queues_this_computers_unlocked_ideas) {
  const std::string installation = await(database().installationId());
  const auto keyedLocal = add("a");
  NewIdea byId;
  byId.userId = kUser;
  byId.projectId = kProject;
  // This computer's key can be recorded as "local" or as its installation id, and the rotation
  // must find ideas under both.
  byId.keyMachineId = installation;
  byId.body = "b";
  const auto keyedById = run(database().insertIdea(byId));
  const auto deleted = add("c");
  run(database().markIdeaDeleted(kUser, deleted.id));
  auto locked = remote("locked", 1, "");
  // Keyed to this computer but without a plain body, so the missing body is the one reason to skip
  // it.
  locked.keyMachineId = "local";
  locked.opened.reset();
  run(database().applyRemoteIdea(locked));

  run(database().markLocalIdeasPendingForRotation());
  EXPECT_EQ(idea(keyedLocal.id).localRevision, 2);
  EXPECT_EQ(idea(keyedById.id).localRevision, 2);
  EXPECT_TRUE(idea(keyedById.id).localPendingSync);
  // The deletion itself raised the revision from 1 to 2; a further mark would have made it 3.
  EXPECT_EQ(idea(deleted.id).localRevision, 2) << "deleted ones are not marked again";
  EXPECT_FALSE(idea("locked").localPendingSync) << "nothing to seal without the plain body";
}

TEST_F(IdeaQueriesTest, the_project_list_shows_the_newest_idea_first) {
  for (const char* body : {"one", "two", "three"}) add(body);
  // Puts the last idea in a later second than the first three, which share theirs and so fall back
  // to the order by id.
  advance(seconds(2));
  const auto newest = add("newest");
  // Same project but another user, so it must be missing from the four listed ideas.
  add("elsewhere", true, std::nullopt, "user-2");
  const auto ideas = run(database().watchIdeas(kUser, kProject).first());
  ASSERT_EQ(ideas.size(), 4u);
  EXPECT_EQ(ideas[0].id, newest.id);
  EXPECT_EQ(ideas[0].statusRaw, "idea");
  EXPECT_EQ(ideas[0].localRevision, 1);
  EXPECT_GT(ideas[1].id, ideas[2].id) << "within one second: by id, descending";
  EXPECT_GT(ideas[2].id, ideas[3].id);
}

}  // namespace
}  // namespace vessa
