/*
 * Each test sends one kind of account row (an idea, a composer draft, the new-session defaults) to
 * a backend and feeds the answer back into the local database. The path is the same: write
 * locally, upload, acknowledge, then let a second signed-in client write over the row. An
 * acknowledgement names what was uploaded, so a row edited meanwhile stays pending. Versions and
 * stamps passed to the database come from the backend's answers, which is why each upload must
 * precede its acknowledgement or merge.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "core/text/json.h"
#include "database/app_database.h"
#include "state/sync/account_rows_fixture.h"

namespace vessa {
namespace {

class AccountRowsFromBackendTest : public test::AccountRowsTest {
 protected:
  // The row's own version goes up as the expected one, so the caller must pass a row that is level
  // with the backend. Passing `stored` at version 1 yields version 2.
  Json uploadIdea(SupabaseClient& client, const IdeaRow& idea, const std::string& origin) {
    // The body travels as plain text in the place of the sealed content, and a missing body
    // becomes empty text.
    Json params{{"p_id", idea.id},
                {"p_project_id", idea.projectId},
                {"p_key_machine_id", idea.keyMachineId},
                {"p_content_sealed", Json{{"n", "nonce"}, {"c", idea.body.value_or("")}}},
                {"p_sealed_key_version", 1},
                {"p_origin_installation_id", origin},
                {"p_expected_version", idea.version},
                {"p_created_at", idea.createdAt.toUtc().toIso8601()}};
    return run(client.rpc("upsert_idea", std::move(params)));
  }
};

TEST_F(AccountRowsFromBackendTest, an_idea_is_acknowledged_and_merged_as_the_backend_answers) {
  auto desk = signedInDevice();
  NewIdea created;
  created.userId = userId_;
  created.projectId = "project-1";
  created.keyMachineId = "desk";
  created.body = "first";
  created.pending = true;
  const auto idea = run(database().insertIdea(created));

  // The upload carries revision 1; an edit lands before its answer.
  const Json answer = uploadIdea(*desk, idea, "desk");
  // This has to fall between the upload and the acknowledgement. `idea` still holds the earlier
  // revision, so the acknowledgement cannot cover this edit.
  run(database().updateIdeaPlaintext(userId_, idea.id, "edited", std::nullopt, true));
  IdeaAcknowledgement accepted;
  accepted.userId = userId_;
  accepted.id = idea.id;
  // Taken from the row as uploaded, not read again; a fresh read would pick up the edit's revision
  // and settle text that was not sent.
  accepted.revision = idea.localRevision;
  accepted.contentSealed = "sealed";
  accepted.sealedKeyVersion = 1;
  accepted.updatedAt = Instant::parseIso8601(answer.at("updated_at").get<std::string>()).value();
  accepted.version = answer.at("version").get<std::int64_t>();
  run(database().acknowledgeIdea(accepted));
  auto stored = run(database().ideaRow(userId_, idea.id)).value();
  EXPECT_EQ(stored.version, 1);
  EXPECT_TRUE(stored.localPendingSync) << "the edit made during the upload";
  // Compared in whole seconds, so a lost fraction does not fail the test.
  EXPECT_EQ(stored.updatedAt.secondsSinceEpoch(), accepted.updatedAt.secondsSinceEpoch());

  // Another device of the account writes version 2 over it.
  auto laptop = signedInDevice();
  const Json newer = uploadIdea(*laptop, stored, "laptop");
  ASSERT_EQ(newer.at("version").get<std::int64_t>(), 2);
  // Only the stamp and version come from the backend's answer. The contents are set by hand, so
  // the text differs from the "edited" body that the upload carried.
  RemoteIdea remote;
  remote.userId = userId_;
  remote.id = idea.id;
  remote.projectId = "project-1";
  remote.keyMachineId = "desk";
  remote.originInstallationId = "laptop";
  remote.contentSealed = "{\"n\":\"nonce\",\"c\":\"laptop\"}";
  remote.sealedKeyVersion = 1;
  remote.opened = IdeaContent{std::nullopt, "from the laptop", "idea", std::nullopt};
  remote.createdAt = idea.createdAt;
  remote.updatedAt = Instant::parseIso8601(newer.at("updated_at").get<std::string>()).value();
  remote.version = newer.at("version").get<std::int64_t>();
  EXPECT_TRUE(run(database().applyRemoteIdea(remote)));
  EXPECT_FALSE(run(database().applyRemoteIdea(remote))) << "the same version again";
  stored = run(database().ideaRow(userId_, idea.id)).value();
  EXPECT_EQ(stored.body, "from the laptop");
  // The newer remote version replaces the pending edit and clears its flag as well as its text.
  EXPECT_FALSE(stored.localPendingSync);
  EXPECT_EQ(stored.version, 2);
}

TEST_F(AccountRowsFromBackendTest, a_draft_conflict_from_the_backend_becomes_a_candidate) {
  auto desk = signedInDevice();
  const ComposerDraftKey key{userId_, "desk", "session:claude:s1"};
  // The expected version and mutation id both come from the row passed in, so sending one row
  // twice repeats the same request. A row without a mutation id uses the laptop's.
  auto upload = [&](SupabaseClient& client, const ComposerDraftRow& row, const std::string& origin) {
    Json params{{"p_machine_id", key.machineId},
                {"p_draft_key", key.draftKey},
                {"p_content_sealed", Json{{"n", "nonce"}, {"c", row.draftText}}},
                {"p_sealed_key_version", 1},
                {"p_origin_installation_id", origin},
                {"p_expected_version", row.version},
                {"p_mutation_id", row.localMutationId.value_or("laptop-mutation")}};
    return run(client.rpc("put_composer_draft", std::move(params)));
  };

  run(database().setComposerDraft(key, "hello", 1, "desk", true));
  const auto sent = run(database().ensureComposerDraftMutation(key)).value();
  const Json applied = upload(*desk, sent, "desk");
  ASSERT_EQ(applied.at("status"), "applied");
  // The first upload already moved the version, yet the repeated mutation id gets "idempotent" and
  // not "conflict".
  EXPECT_EQ(upload(*desk, sent, "desk").at("status"), "idempotent") << "a retry of the same revision";
  run(database().acknowledgeComposerDraft(key, sent.localRevision, sent.draftText,
                                          applied.at("version").get<std::int64_t>()));
  auto row = run(database().composerDraftRow(key)).value();
  EXPECT_FALSE(row.localPendingSync);
  EXPECT_EQ(row.version, 1);

  // The laptop writes version 2 while this device edits on version 1.
  auto laptop = signedInDevice();
  // Copied from the acknowledged row, so it expects version 1 and is applied as version 2.
  ComposerDraftRow theirs = row;
  theirs.draftText = "hello from the laptop";
  ASSERT_EQ(upload(*laptop, theirs, "laptop").at("status"), "applied");
  run(database().setComposerDraft(key, "hello from the desk", 2, "desk", true));
  const auto mine = run(database().ensureComposerDraftMutation(key)).value();
  // `mine` still expects version 1 while the backend stands at 2, hence the refusal.
  const Json refused = upload(*desk, mine, "desk");
  ASSERT_EQ(refused.at("status"), "conflict");
  run(database().storeComposerDraftCandidate(key, "hello from the laptop", refused.at("version").get<std::int64_t>()));
  EXPECT_EQ(run(database().reconcileComposerDraftCandidate(key)), ComposerDraftReconcileDecision::conflict);
  row = run(database().composerDraftRow(key)).value();
  EXPECT_TRUE(row.localConflict);
  EXPECT_EQ(row.localCandidateVersion, 2);

  // Dismissing keeps the local text but rebases it on the candidate's version: the next upload
  // expects 2 and is stored as 3.
  run(database().dismissComposerDraftCandidate(key));
  const auto kept = run(database().ensureComposerDraftMutation(key)).value();
  const Json retried = upload(*desk, kept, "desk");
  EXPECT_EQ(retried.at("status"), "applied") << "the local text now stands on the laptop's version";
  run(database().acknowledgeComposerDraft(key, kept.localRevision, kept.draftText,
                                          retried.at("version").get<std::int64_t>()));
  row = run(database().composerDraftRow(key)).value();
  EXPECT_EQ(row.version, 3);
  EXPECT_FALSE(row.localPendingSync);
  EXPECT_EQ(row.draftText, "hello from the desk");
}

TEST_F(AccountRowsFromBackendTest, new_session_defaults_are_decided_by_the_backends_stamps) {
  auto desk = signedInDevice();
  const auto upload = [&](SupabaseClient& device, const NewSessionDefaultsRow& row) {
    // The payload is kept as text locally and parsed here, so that it is sent as JSON and not as a
    // quoted string.
    Json sent{{"payload", parseJson(row.payload)}, {"version", row.version}};
    return restWrite(device, "POST", "new_session_defaults", std::move(sent)).at(0);
  };
  const auto stamp = [&] { return clock().now().toUtc().toIso8601(); };
  const auto first = run(database().writeLocalNewSessionDefaults(userId_, R"({"agent":"claude"})", stamp()));
  const Json answer = upload(*desk, first);
  // Gives the second write a later stamp than the first, since both read the test clock.
  advance(milliseconds(250));
  const auto second = run(database().writeLocalNewSessionDefaults(userId_, R"({"agent":"codex"})", stamp()));
  // Names the first write's version and stamp while the row already holds the second's, so the row
  // stays pending.
  run(database().acknowledgeNewSessionDefaults(userId_, first.version, first.updatedAt, answer.at("updated_at")));
  EXPECT_TRUE(run(database().newSessionDefaultsRow(userId_))->localPendingCloudSync) << "written during the upload";

  const Json settled = upload(*desk, second);
  run(database().acknowledgeNewSessionDefaults(userId_, second.version, second.updatedAt, settled.at("updated_at")));
  auto stored = run(database().newSessionDefaultsRow(userId_)).value();
  EXPECT_FALSE(stored.localPendingCloudSync);
  // The backend's stamp replaces the local one, so the merge below finds the same stamp on both
  // sides and has nothing to do.
  EXPECT_EQ(stored.updatedAt, settled.at("updated_at").get<std::string>());
  EXPECT_EQ(run(database().mergeCloudNewSessionDefaults(userId_, serverRow(*desk, "new_session_defaults"))),
            std::nullopt)
      << "its own upload";

  auto laptop = signedInDevice();
  NewSessionDefaultsRow theirs = stored;
  theirs.payload = R"({"agent":"pi","model":null})";
  theirs.version = 7;
  upload(*laptop, theirs);
  const Json later = serverRow(*desk, "new_session_defaults");
  const auto merged = run(database().mergeCloudNewSessionDefaults(userId_, later));
  ASSERT_TRUE(merged.has_value());
  // Parsed before comparing, so spacing and key order do not count.
  EXPECT_EQ(parseJson(merged->payload), parseJson(theirs.payload));
  EXPECT_EQ(merged->version, 7);
  EXPECT_FALSE(merged->localPendingCloudSync);
  EXPECT_EQ(run(database().mergeCloudNewSessionDefaults(userId_, later)), std::nullopt) << "the same row again";
}

}  // namespace
}  // namespace vessa
