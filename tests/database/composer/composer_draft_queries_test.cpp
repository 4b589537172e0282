/*
 * Checks how a typed draft is kept in step with a server copy that other installations may change.
 * An edit raises the local revision, while the base text and version record what both sides last
 * agreed on. Server text is either applied directly, which a pending edit refuses unless remote
 * wins is set, or stored as a candidate that reconciling compares with the base and the local
 * text. A mutation id ties an upload to one revision, and sealed text stays locked until it is
 * opened.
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

const ComposerDraftKey kDraft{"user-1", "installation-a", "session:claude:s1"};

class ComposerDraftQueriesTest : public test::DatabaseTest {
 public:
  using test::DatabaseTest::run;

  // Edits and adopted server texts share one rising counter, so a later helper call carries a
  // later time. An edit not to be uploaded passes no installation id.
  void type(const std::string& text, bool pending = true, const ComposerDraftKey& key = kDraft) {
    run(database().setComposerDraft(key, text, ++editTimeMs_, pending ? std::optional<std::string>("installation-a")
                                                                     : std::nullopt,
                                    pending));
  }
  // A missing text stands for sealed content this device could not open. Returns whether the row
  // took the server's version.
  bool adopt(std::optional<std::string> text, std::int64_t version, bool remoteWins = false,
             const ComposerDraftKey& key = kDraft) {
    RemoteComposerDraft remote;
    remote.key = key;
    remote.text = std::move(text);
    remote.originInstallationId = "installation-b";
    remote.updatedAtMs = ++editTimeMs_;
    remote.version = version;
    remote.contentSealed = "{\"n\":\"x\",\"c\":\"y\"}";
    remote.sealedKeyVersion = 1;
    remote.remoteWins = remoteWins;
    return run(database().applyRemoteComposerDraft(remote));
  }
  ComposerDraftRow draft(const ComposerDraftKey& key = kDraft) { return run(database().composerDraftRow(key)).value(); }

 private:
  std::int64_t editTimeMs_ = 1'800'000'000'000;
};

TEST_F(ComposerDraftQueriesTest, the_first_edit_creates_a_draft_on_no_server_version) {
  type("hello");
  const auto row = draft();
  EXPECT_EQ(row.draftText, "hello");
  EXPECT_EQ(row.localRevision, 1);
  EXPECT_EQ(row.version, 0);
  // Nothing has been agreed with the server yet: base version 0 goes with a missing base text, not
  // with an empty one.
  EXPECT_EQ(row.localBaseVersion, 0);
  EXPECT_EQ(row.localBaseText, std::nullopt);
  EXPECT_TRUE(row.localPendingSync);
}

// A draft after each step of its sync, from one the server stored at version
// 3 as "a" and edited here since to "b" (pending at revision 1).
struct DraftTransition {
  const char* name;
  std::function<void(ComposerDraftQueriesTest&, AppDatabase&)> act;
  std::string text;
  bool pending;
  std::int64_t revision;
  // Rises to the current revision when server text replaces a pending edit, as there is nothing
  // left to upload.
  std::int64_t syncedRevision;
  // An echo moves this to 5 and leaves base and pending mark alone; text refused because of a
  // pending edit leaves it at 3.
  std::int64_t version;
  // The last text known to both sides. An acknowledgement sets it to the uploaded text, even if
  // the draft has moved on since.
  std::optional<std::string> base;
};

TEST_F(ComposerDraftQueriesTest, a_draft_follows_each_step_of_its_sync) {
  const std::vector<DraftTransition> cases = {
      {"local edit", [](auto& t, auto&) { t.type("c"); }, "c", true, 2, 0, 3, "a"},
      {"local edit not to upload", [](auto& t, auto&) { t.type("c", false); }, "c", false, 2, 0, 3, "a"},
      {"acknowledged at the current revision",
       [](auto& t, auto& db) { t.run(db.acknowledgeComposerDraft(kDraft, 1, "b", 4)); }, "b", false, 1, 1, 4, "b"},
      {"acknowledged after a newer edit",
       [](auto& t, auto& db) {
         // Makes revision 2 before revision 1 is acknowledged. The base becomes b and the synced
         // revision 1, but c stays and still has to be uploaded.
         t.type("c");
         t.run(db.acknowledgeComposerDraft(kDraft, 1, "b", 4));
       },
       "c", true, 2, 1, 4, "b"},
      {"echo of this installation",
       [](auto& t, auto& db) { t.run(db.recordComposerDraftServerVersion(kDraft, 5)); }, "b", true, 1, 0, 5, "a"},
      {"newer server text meets the pending edit", [](auto& t, auto&) { EXPECT_FALSE(t.adopt("z", 5)); },
       "b", true, 1, 0, 3, "a"},
      {"newer server text with remote wins", [](auto& t, auto&) { EXPECT_TRUE(t.adopt("z", 5, true)); },
       "z", false, 1, 1, 5, "z"},
      {"newer server text once acknowledged",
       [](auto& t, auto& db) {
         t.run(db.acknowledgeComposerDraft(kDraft, 1, "b", 4));
         EXPECT_TRUE(t.adopt("z", 5));
       },
       "z", false, 1, 1, 5, "z"},
      {"server text of the stored version once acknowledged",
       [](auto& t, auto& db) {
         t.run(db.acknowledgeComposerDraft(kDraft, 1, "b", 4));
         EXPECT_FALSE(t.adopt("z", 4));
       },
       "b", false, 1, 1, 4, "b"},
      {"newer sealed text that could not be opened",
       [](auto& t, auto& db) {
         // After this the version can advance to 5 while text and base stay b, since there is
         // nothing readable to put in their place.
         t.run(db.acknowledgeComposerDraft(kDraft, 1, "b", 4));
         EXPECT_TRUE(t.adopt(std::nullopt, 5));
       },
       "b", false, 1, 1, 5, "b"},
  };
  for (const auto& step : cases) {
    SCOPED_TRACE(step.name);
    run(store().deleteWhere(database().accountComposerDrafts(), Query()));
    // Creates the row at revision 0 with a as its base, so typing b gives revision 1.
    ASSERT_TRUE(adopt("a", 3));
    type("b");

    step.act(*this, database());
    const auto row = draft();
    EXPECT_EQ(row.draftText, step.text);
    EXPECT_EQ(row.localPendingSync, step.pending);
    EXPECT_EQ(row.localRevision, step.revision);
    EXPECT_EQ(row.localSyncedRevision, step.syncedRevision);
    EXPECT_EQ(row.version, step.version);
    EXPECT_EQ(row.localBaseText, step.base);
  }
}

TEST_F(ComposerDraftQueriesTest, an_edit_racing_the_acknowledgement_keeps_its_pending_mark) {
  type("b");
  auto mutation = run(database().ensureComposerDraftMutation(kDraft)).value();
  // Both writes are started before either is awaited, and the result must hold in either order. If
  // the edit runs first, the row is at revision 2 and acknowledging 1 leaves it pending; if it
  // runs second, it sets the mark again. Its time, 9, is far below that of the first edit, yet the
  // text is stored.
  auto edited = database().setComposerDraft(kDraft, "c", 9, "installation-a", true).start();
  auto acknowledged = database().acknowledgeComposerDraft(kDraft, 1, "b", 1).start();
  await(edited);
  await(acknowledged);
  const auto row = draft();
  EXPECT_TRUE(row.localPendingSync);
  EXPECT_EQ(row.draftText, "c");
  EXPECT_NE(run(database().ensureComposerDraftMutation(kDraft))->localMutationId, mutation.localMutationId);
}

TEST_F(ComposerDraftQueriesTest, an_upload_of_one_revision_keeps_its_mutation_id) {
  type("b");
  const auto first = run(database().ensureComposerDraftMutation(kDraft)).value();
  ASSERT_TRUE(first.localMutationId.has_value());
  EXPECT_EQ(first.localMutationRevision, 1);
  // Asking again for the same revision returns the stored id, so a repeated upload goes out under
  // the id of the first attempt.
  EXPECT_EQ(run(database().ensureComposerDraftMutation(kDraft))->localMutationId, first.localMutationId);
  type("c");
  const auto second = run(database().ensureComposerDraftMutation(kDraft)).value();
  EXPECT_NE(second.localMutationId, first.localMutationId);
  EXPECT_EQ(second.localMutationRevision, 2);
  run(database().acknowledgeComposerDraft(kDraft, 2, "c", 1));
  EXPECT_EQ(draft().localMutationId, std::nullopt);
  EXPECT_EQ(run(database().ensureComposerDraftMutation(kDraft))->localMutationId, std::nullopt)
      << "a clean draft needs none";
}

// The three-way merge of a candidate against the last agreed text.
struct MergeCase {
  const char* name;
  std::optional<std::string> base;
  std::string local;
  std::string candidate;
  ComposerDraftReconcileDecision decision;
  std::string text;
  bool pending;
  bool conflict;
  // The candidate has version 5. Accepting or retrying moves the row there; a conflict keeps the
  // version it had, 3 with a base and 0 without.
  std::int64_t version;
};

TEST_F(ComposerDraftQueriesTest, a_candidate_is_merged_against_the_last_agreed_text) {
  using Decision = ComposerDraftReconcileDecision;
  // With base a, local a and candidate b mean a change elsewhere, so b is taken; local c and
  // candidate a mean a change here, so c is queued again. If both differ from the base, neither is
  // chosen. Without a base even equal texts, c and c, end in conflict, because there is nothing to
  // compare them with.
  const std::vector<MergeCase> cases = {
      {"only the other device changed it", "a", "a", "b", Decision::acceptRemote, "b", false, false, 5},
      {"only this device changed it", "a", "c", "a", Decision::retryLocal, "c", true, false, 5},
      {"both changed it", "a", "c", "b", Decision::conflict, "c", false, true, 3},
      {"no agreed text", std::nullopt, "c", "c", Decision::conflict, "c", false, true, 0},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    run(store().deleteWhere(database().accountComposerDrafts(), Query()));
    if (item.base) ASSERT_TRUE(adopt(*item.base, 3));
    type(item.local);
    run(database().storeComposerDraftCandidate(kDraft, item.candidate, 5));
    EXPECT_FALSE(draft().localPendingSync) << "a candidate holds the upload";

    EXPECT_EQ(run(database().reconcileComposerDraftCandidate(kDraft)), item.decision);
    const auto row = draft();
    EXPECT_EQ(row.draftText, item.text);
    EXPECT_EQ(row.localPendingSync, item.pending);
    EXPECT_EQ(row.localConflict, item.conflict);
    EXPECT_EQ(row.version, item.version);
    EXPECT_EQ(row.localCandidateVersion.has_value(), item.conflict) << "kept only in conflict";
  }
}

TEST_F(ComposerDraftQueriesTest, a_conflict_waits_for_the_user_and_typing_rebases_onto_the_candidate) {
  ASSERT_TRUE(adopt("a", 3));
  type("mine");
  run(database().storeComposerDraftCandidate(kDraft, "theirs", 6));
  ASSERT_EQ(run(database().reconcileComposerDraftCandidate(kDraft)), ComposerDraftReconcileDecision::conflict);
  EXPECT_TRUE(run(database().watchPendingComposerDrafts(kDraft.profileId).first()).empty());

  // Typing settles the conflict: the candidate's text and version 6 become the base, so the next
  // merge compares with what the server holds, and the draft returns to the upload list.
  type("mine, edited");
  const auto row = draft();
  EXPECT_FALSE(row.localConflict);
  EXPECT_TRUE(row.localPendingSync);
  EXPECT_EQ(row.version, 6);
  EXPECT_EQ(row.localBaseVersion, 6);
  EXPECT_EQ(row.localBaseText, "theirs");
  EXPECT_EQ(row.localCandidateVersion, std::nullopt);
  EXPECT_EQ(run(database().watchPendingComposerDrafts(kDraft.profileId).first()).size(), 1u);
}

TEST_F(ComposerDraftQueriesTest, keeping_the_local_text_uploads_it_on_the_candidates_version) {
  run(database().dismissComposerDraftCandidate(kDraft));
  ASSERT_TRUE(adopt("a", 3));
  type("mine");
  // Clears the pending mark, so the next dismissal would be caught if it set the mark without a
  // candidate.
  run(database().acknowledgeComposerDraft(kDraft, 1, "mine", 4));
  run(database().dismissComposerDraftCandidate(kDraft));
  EXPECT_FALSE(draft().localPendingSync) << "no candidate, nothing to keep";

  run(database().storeComposerDraftCandidate(kDraft, "theirs", 7));
  // Ends like typing over a conflict, without a reconcile first: theirs becomes the base on
  // version 7 and the local text is pending again.
  run(database().dismissComposerDraftCandidate(kDraft));
  const auto row = draft();
  EXPECT_EQ(row.draftText, "mine");
  EXPECT_TRUE(row.localPendingSync);
  EXPECT_EQ(row.version, 7);
  EXPECT_EQ(row.localBaseText, "theirs");
  EXPECT_EQ(row.localCandidateVersion, std::nullopt);
}

TEST_F(ComposerDraftQueriesTest, sealed_drafts_stay_locked_until_opened) {
  ASSERT_TRUE(adopt(std::nullopt, 2));
  auto row = draft();
  EXPECT_EQ(row.draftText, "");
  EXPECT_EQ(row.localBaseText, std::nullopt);
  ASSERT_EQ(run(database().lockedComposerDrafts(kDraft.profileId)).size(), 1u);
  run(database().unlockComposerDraftText(kDraft, "opened"));
  EXPECT_EQ(draft().localBaseText, "opened");
  EXPECT_TRUE(run(database().lockedComposerDrafts(kDraft.profileId)).empty());

  // The draft itself is readable by now and is listed again because its candidate is sealed.
  // Merging needs the candidate's text, so there is no decision until that is unlocked.
  run(database().storeComposerDraftCandidate(kDraft, std::nullopt, 3, "{\"n\":\"p\",\"c\":\"q\"}", 1));
  EXPECT_EQ(run(database().lockedComposerDrafts(kDraft.profileId)).size(), 1u);
  EXPECT_EQ(run(database().reconcileComposerDraftCandidate(kDraft)), std::nullopt) << "waits for the text";
  run(database().unlockComposerDraftCandidateText(kDraft, "newer"));
  // The base is opened and nothing was typed here, so newer counts as a change on the other device
  // alone.
  EXPECT_EQ(run(database().reconcileComposerDraftCandidate(kDraft)), ComposerDraftReconcileDecision::acceptRemote);
  EXPECT_EQ(draft().draftText, "newer");
}

TEST_F(ComposerDraftQueriesTest, a_new_key_marks_only_the_drafts_this_installation_wrote) {
  const std::string installation = await(database().installationId());
  const ComposerDraftKey mine{"user-1", installation, "new:1"};
  const ComposerDraftKey downloaded{"user-1", installation, "new:2"};
  // Both keys name this installation, so the key cannot tell the drafts apart. What differs is the
  // recorded origin: this installation here, installation-b for the adopted one.
  run(database().setComposerDraft(mine, "mine", 1, installation, false));
  ASSERT_TRUE(adopt("theirs", 1, false, downloaded));
  run(database().markAllLocalComposerDraftsPending("user-1"));
  EXPECT_TRUE(draft(mine).localPendingSync);
  // Marking counts as a new revision, from 1 to 2, although the text is the same.
  EXPECT_EQ(draft(mine).localRevision, 2);
  EXPECT_FALSE(draft(downloaded).localPendingSync);
}

TEST_F(ComposerDraftQueriesTest, the_draft_watch_follows_its_own_row) {
  std::vector<std::optional<std::string>> texts;
  auto subscription = database().watchComposerDraftRow(kDraft).listen(
      [&](const std::optional<ComposerDraftRow>& row) {
        texts.push_back(row ? std::optional<std::string>(row->draftText) : std::nullopt);
      });
  // The first emission reports the missing row. Typing before it arrived could lose that entry
  // from the list.
  ASSERT_TRUE(runUntil([&] { return texts.size() == 1; }));
  type("a");
  ASSERT_TRUE(runUntil([&] { return texts.size() == 2; }));
  EXPECT_EQ(texts, (std::vector<std::optional<std::string>>{std::nullopt, "a"}));
  subscription.cancel();
}

}  // namespace
}  // namespace vessa
