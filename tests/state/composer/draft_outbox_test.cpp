/*
 * Follows a draft from the store through the upload and back to its row, on a controlled clock.
 * Typed text is written locally after 400 ms, waits for a quiet time of 7 s and goes to
 * put_composer_draft sealed, with the version it builds on and a mutation id. The answer either
 * raises the row's version and clears its pending mark, or leaves the account's text as a
 * conflict. Held, refused and unreadable answers show what must stay pending. Except in the
 * signed-out case, the outbox is first resumed with the user's id.
 */
#include "state/composer/draft_outbox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text/uuid.h"
#include "state/diagnostics/client_events.h"
#include "draft_account_fixture.h"
#include "../agent_control/recorded_client_events.h"

namespace vessa {
namespace {

// One computer's outbox against the local backend, resumed by the test
// rather than by the navigation sync.
class DraftOutboxTest : public test::DraftAccountTest {
 protected:
  test::AccountComputer& resumed() {
    auto& computer = signedIn("a");
    outbox(computer).resume(*computer.userId());
    return computer;
  }
  // Types `text` and sends it at once; its answer waits for the completer.
  Completer<void> typeWithHeldAnswer(test::AccountComputer& computer, const std::string& text) {
    computer.client->holdAfter.emplace("put_composer_draft", Completer<void>());
    Completer<void> release = computer.client->holdAfter->second;
    type(computer, text);
    run(store(computer).flush());
    // Returns only once the backend has done its part and the answer is being held back.
    EXPECT_TRUE(runUntil([&] { return computer.client->held.isCompleted(); }));
    return release;
  }
  static std::vector<test::NotingClient::Call> uploads(test::AccountComputer& computer) {
    return computer.client->callsOf("put_composer_draft");
  }
  // What the account holds before this computer's first upload: another
  // device's text, or an empty draft when `text` is none.
  // `sealedWith` stands for the host's key.
  void accountHolds(test::AccountComputer& computer, const std::string& draft, const std::optional<std::string>& text,
                    std::optional<SemanticKey> sealedWith = std::nullopt) {
    const SemanticKey key = sealedWith.value_or(hostKey_);
    // Sent through the real backend client, so uploads does not count it. Expected version 0 means
    // nothing is stored yet; the account's draft becomes version 1, which an upload from this
    // computer still expecting 0 must run into.
    const Json params{{"p_machine_id", kHost},
                      {"p_draft_key", draft},
                      {"p_content_sealed", text ? sealComposerDraftText(*text, key) : Json(nullptr)},
                      {"p_sealed_key_version", text ? Json(key.version) : Json(nullptr)},
                      {"p_origin_installation_id", "another-install"},
                      {"p_expected_version", 0},
                      {"p_mutation_id", uuidV4()}};
    EXPECT_EQ(run(computer.real->rpc("put_composer_draft", params)).value("status", ""), "applied");
  }
};

TEST_F(DraftOutboxTest, a_draft_goes_up_sealed_seven_seconds_after_its_last_revision_and_an_empty_one_as_null) {
  auto& a = resumed();
  type(a, "half a prompt");
  const MonoTime typed = now();
  ASSERT_TRUE(runUntil([&] { return !uploads(a).empty(); }));
  // 400 ms until the local write plus 7 s of quiet: 7.4 s after typing.
  EXPECT_EQ(uploads(a)[0].at - typed, milliseconds(400) + seconds(7));
  const Json sent = uploads(a)[0].params;
  EXPECT_EQ(opened(sent["p_content_sealed"]), "half a prompt");
  EXPECT_EQ(toJsonText(sent).find("half a prompt"), std::string::npos) << "no plaintext on the wire";
  EXPECT_EQ(sent["p_sealed_key_version"], hostKey_.version);
  EXPECT_EQ(sent["p_expected_version"], 0);
  EXPECT_EQ(sent["p_origin_installation_id"], installationId(a));
  EXPECT_TRUE(isUuid(sent["p_mutation_id"].get<std::string>()));
  ASSERT_TRUE(runUntil([&] { return !row(a)->localPendingSync; }));
  EXPECT_EQ(row(a)->version, 1);
  EXPECT_EQ(row(a)->localBaseText, "half a prompt");

  run(store(a).clear(kDraft));
  // Both conditions are needed: the row already counted as sent after the first upload.
  ASSERT_TRUE(runUntil([&] { return uploads(a).size() == 2 && !row(a)->localPendingSync; }));
  const Json emptied = uploads(a)[1].params;
  EXPECT_EQ(emptied["p_content_sealed"], nullptr);
  EXPECT_EQ(emptied["p_sealed_key_version"], nullptr);
  // Builds on version 1 from the first answer and brings the row to 2.
  EXPECT_EQ(emptied["p_expected_version"], 1);
  EXPECT_EQ(row(a)->version, 2);
}

TEST_F(DraftOutboxTest, another_drafts_edit_does_not_restart_the_quiet_time_of_a_draft_already_waiting) {
  auto& a = resumed();
  type(a, "first", "session:first");
  const MonoTime typed = now();
  advance(milliseconds(400));
  // The write lands and starts the wait before the clock moves on.
  runUntil([&] { return loop().externalWork() == 0; }, Duration(0));
  // This brings the clock to 3 s. The first draft goes up at 0.4 + 7 = 7.4 s and the second at 3 +
  // 0.4 + 7 = 10.4 s, 3 s apart; a shared timer would hold the first back to 10.4 s as well.
  advance(milliseconds(2600));
  type(a, "second", "session:second");
  ASSERT_TRUE(runUntil([&] { return uploads(a).size() == 2; }));
  const auto calls = uploads(a);
  EXPECT_EQ(calls[0].params["p_draft_key"], "session:first");
  EXPECT_EQ(calls[0].at - typed, milliseconds(400) + DraftOutbox::kQuietTime);
  EXPECT_EQ(calls[1].at - calls[0].at, seconds(3));
}

TEST_F(DraftOutboxTest, failed_uploads_are_retried_after_one_second_doubling_to_a_minute_with_one_mutation_id) {
  auto& a = resumed();
  a.client->refused = {"put_composer_draft"};
  type(a, "offline draft");
  ASSERT_TRUE(runUntil([&] { return uploads(a).size() == 9; }, hours(1)));
  const auto calls = uploads(a);
  std::vector<Duration> waits;
  for (std::size_t i = 1; i < calls.size(); ++i) waits.push_back(calls[i].at - calls[i - 1].at);
  // Nine uploads give eight waits. Doubling after 32 s would give 64 s, which is cut to 60 s;
  // together they take 183 s, well inside the hour allowed.
  EXPECT_EQ(waits, (std::vector<Duration>{seconds(1), seconds(2), seconds(4), seconds(8), seconds(16), seconds(32),
                                          seconds(60), seconds(60)}));
  // The same id on every try lets the backend tell a repeat from a new edit.
  for (const auto& call : calls) EXPECT_EQ(call.params["p_mutation_id"], calls[0].params["p_mutation_id"]);
  EXPECT_TRUE(row(a)->localPendingSync);

  a.client->refused.clear();
  ASSERT_TRUE(runUntil([&] { return !row(a)->localPendingSync; }, minutes(2)));
  EXPECT_EQ(row(a)->version, 1);
}

TEST_F(DraftOutboxTest, text_typed_during_an_upload_goes_up_at_once_over_the_answered_version_in_the_same_loop) {
  auto& a = resumed();
  Completer<void> release = typeWithHeldAnswer(a, "one");
  type(a, "one two");
  // The flush asks for every pending draft at once; this one's loop runs.
  run(store(a).flush());
  runUntilIdle();
  // Only one upload of this draft is under way at a time: the flushed text waits for the first
  // answer.
  EXPECT_EQ(uploads(a).size(), 1u);

  release.complete();
  ASSERT_TRUE(runUntil([&] { return uploads(a).size() == 2 && !row(a)->localPendingSync; }));
  const Json second = uploads(a)[1].params;
  EXPECT_LT(uploads(a)[1].at - uploads(a)[0].at, DraftOutbox::kQuietTime) << "no quiet time for the revision typed meanwhile";
  EXPECT_EQ(opened(second["p_content_sealed"]), "one two");
  // The version comes from the answer just released, so the second upload is not refused; its text
  // is new and so is its mutation id.
  EXPECT_EQ(second["p_expected_version"], 1);
  EXPECT_NE(second["p_mutation_id"], uploads(a)[0].params["p_mutation_id"]);
  EXPECT_EQ(row(a)->version, 2);
}

TEST_F(DraftOutboxTest, a_refused_upload_leaves_the_accounts_text_as_a_conflict_that_is_not_uploaded) {
  struct Case {
    const char* name;
    std::optional<std::string> account;
    std::string candidate;
  };
  // An empty account draft gives an empty candidate, which differs from none: none would mean that
  // no account text was taken over.
  const std::vector<Case> cases = {{"another device's text", "theirs", "theirs"}, {"an empty draft", std::nullopt, ""}};
  auto& a = resumed();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string draft = std::string("session:") + c.name;
    accountHolds(a, draft, c.account);
    const std::size_t before = uploads(a).size();
    type(a, "mine", draft);
    ASSERT_TRUE(runUntil([&] { return row(a, draft) && row(a, draft)->localConflict; }));
    const auto stored = row(a, draft);
    EXPECT_EQ(stored->localCandidateText, c.candidate);
    EXPECT_EQ(stored->localCandidateVersion, 1);
    EXPECT_EQ(stored->draftText, "mine");
    EXPECT_FALSE(stored->localPendingSync);
    run(store(a).flush());
    advance(minutes(2));
    // One refused upload and no more: the row is no longer pending, so neither the flush nor two
    // minutes of waiting sends it again.
    EXPECT_EQ(uploads(a).size(), before + 1) << "in conflict until the user chooses";
  }
}

TEST_F(DraftOutboxTest, every_answer_taken_is_logged_with_its_status_and_whether_the_user_was_editing) {
  auto events = std::make_shared<test::RecordedClientEvents>();
  // Overrides are handed in when the computer starts, so resumed cannot be used here.
  auto& a = signedIn("a", {clientEventsProvider.overrideWithValue(events)});
  outbox(a).resume(*a.userId());
  const Json accepted{{"status", "applied"}, {"lease_blocked", false}};
  const Json refusedWhileEditing{{"status", "conflict"}, {"lease_blocked", true}};

  type(a, "mine");
  run(store(a).flush());
  ASSERT_TRUE(runUntil([&] { return events->logged.size() == 1; }));
  EXPECT_EQ(events->logged[0].first, "draft_cas");
  EXPECT_EQ(events->logged[0].second, accepted);

  const std::string draft = "session:s2";
  accountHolds(a, draft, "theirs");
  // With the lease held the conflict is logged as lease_blocked, unlike the applied answer above.
  store(a).updateEditingLease(draft, false, true);
  type(a, "also mine", draft);
  run(store(a).flush());
  ASSERT_TRUE(runUntil([&] { return events->logged.size() == 2; }));
  EXPECT_EQ(events->logged[1].first, "draft_cas");
  EXPECT_EQ(events->logged[1].second, refusedWhileEditing);
  for (const auto& [name, props] : events->logged) {
    EXPECT_EQ(props.dump().find("mine"), std::string::npos) << "no draft text in an event";
  }
}

TEST_F(DraftOutboxTest, a_conflict_sealed_under_a_key_version_this_computer_lacks_is_retried_and_never_shown) {
  auto& a = resumed();
  // Sealed under version 3 while this computer has only version 2, so the conflict's text cannot
  // be opened. The answer then counts as a failed try: the waits are 1 s and 2 s, and the row
  // stays pending without a candidate.
  accountHolds(a, kDraft, "theirs", newSemanticKey(hostKey_.version + 1));
  type(a, "mine");
  ASSERT_TRUE(runUntil([&] { return uploads(a).size() == 3; }));
  EXPECT_EQ(uploads(a)[2].at - uploads(a)[1].at, seconds(2)) << "retried on the usual delays";
  const auto stored = row(a);
  EXPECT_EQ(stored->localCandidateText, std::nullopt);
  EXPECT_FALSE(stored->localConflict);
  EXPECT_TRUE(stored->localPendingSync);
  EXPECT_EQ(store(a).peek(kDraft), "mine");
}

TEST_F(DraftOutboxTest, a_computer_that_never_signed_in_keeps_its_drafts_unmarked_for_upload) {
  auto& a = startComputer("a", std::nullopt);
  ASSERT_TRUE(runUntil([&] { return store(a).profileId() == "local"; }));
  type(a, "written signed out");
  run(store(a).flush());
  // Looked up by hand because row needs a user id and nobody is signed in; the profile is "local".
  const auto stored = run(a.database()->composerDraftRow({"local", kHost, kDraft}));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->draftText, "written signed out");
  EXPECT_FALSE(stored->localPendingSync);
  EXPECT_EQ(stored->originInstallationId, std::nullopt);
}

TEST_F(DraftOutboxTest, an_answer_after_suspend_is_dropped_and_the_next_attempt_is_recognised) {
  auto& a = resumed();
  Completer<void> release = typeWithHeldAnswer(a, "kept");
  outbox(a).suspend();
  release.complete();
  ASSERT_TRUE(runUntil([&] { return a.client->finished["put_composer_draft"] == 1; }));
  // Lets a database write caused by the late answer land before the row is checked, else the check
  // could pass too early.
  runUntil([&] { return loop().externalWork() == 0; });
  EXPECT_TRUE(row(a)->localPendingSync) << "nothing was acknowledged";
  EXPECT_EQ(row(a)->version, 0);

  outbox(a).resume(*a.userId());
  outbox(a).retryNow();
  ASSERT_TRUE(runUntil([&] { return !row(a)->localPendingSync; }));
  // The backend applied the first attempt although its answer was dropped. Repeating its mutation
  // id makes the retry count as the same edit, so the version is 1 and not 2.
  EXPECT_EQ(uploads(a).back().params["p_mutation_id"], uploads(a).front().params["p_mutation_id"]);
  EXPECT_EQ(row(a)->version, 1) << "the stored first attempt is not applied twice";
}

}  // namespace
}  // namespace vessa
