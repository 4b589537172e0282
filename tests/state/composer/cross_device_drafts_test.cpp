/*
 * Follows drafts between two computers of one account, from typing on one to the composer of the
 * other. Text goes into one computer's store and is uploaded by its outbox; the other's sync puts
 * it in its own row, either as the draft or, while the user there is editing, as a candidate
 * beside it. The tests then settle the conflict or sign out. Both computers go through syncing
 * first, so both are subscribed before anything is typed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "draft_account_fixture.h"
#include "state/navigation_sync/navigation_remote_sync.h"
#include "state/settings/device_preferences.h"
#include "state/sign_in/auth_form.h"

namespace vessa {
namespace {

// Two app databases of one account, each with its navigation sync running
// against the local backend, as two signed-in computers have them.
class CrossDeviceDraftsTest : public test::DraftAccountTest {
 protected:
  test::AccountComputer& syncing(const std::string& label) {
    auto& computer = signedIn(label);
    auto& container = *computer.container;
    computer.watches.push_back(container.listen(devicePreferencesProvider, [](const auto&, const auto&) {}));
    computer.watches.push_back(container.listen(navigationSyncProvider, [](const auto&, const auto&) {}));
    // Ready means subscribed for this user, with no bootstrap or download left to run and the
    // outbox switched to the user's profile. EXPECT is used since ASSERT needs a void method.
    EXPECT_TRUE(runUntil([&] {
      auto live = container.read(navigationSyncProvider);
      return live->activeUserId() == computer.userId() && live->isSubscribed() && !live->bootstrapArmed() &&
             !computer.downlink()->isRunning() && outbox(computer).currentProfile() == computer.userId();
    }));
    return computer;
  }
  std::optional<ComposerDraftConflict> conflictOn(test::AccountComputer& computer) {
    const auto& value = computer.container->read(composerDraftConflictProvider(kDraft));
    // No value yet and a loaded value without a conflict both come out as none, so a caller
    // waiting for a conflict has to poll.
    const auto* conflict = value.valueOrNull();
    return conflict ? *conflict : std::nullopt;
  }
  void expectNoDraftTextLogged(const std::vector<std::string>& texts) {
    for (const auto& line : log_.lines()) {
      for (const auto& text : texts) EXPECT_EQ(line.find(text), std::string::npos) << line;
    }
  }
};

TEST_F(CrossDeviceDraftsTest, a_draft_typed_on_one_shows_on_the_other_and_both_typing_is_settled_by_keep_mine) {
  auto& a = syncing("a");
  auto& b = syncing("b");
  std::vector<std::string> changedOnB;
  auto changes = store(b).remoteChanges().listen([&](const std::string& key) { changedOnB.push_back(key); });

  type(a, "shared start");
  ASSERT_TRUE(runUntil([&] { return store(b).peek(kDraft) == "shared start"; }));
  EXPECT_NE(std::find(changedOnB.begin(), changedOnB.end(), kDraft), changedOnB.end()) << "B's composer re-reads";
  EXPECT_FALSE(row(b)->localPendingSync) << "a received draft is not sent back";

  // Both type; B still has its field focused when A's text arrives.
  type(a, "shared start, as A has it");
  // After 2 s A's text is stored but not sent. It goes up 0.4 + 7 = 7.4 s after A typed, and B's
  // quiet time ends only at 9.4 s, so A's arrives first.
  advance(seconds(2));
  store(b).updateEditingLease(kDraft, false, true);
  type(b, "shared start, as B has it");
  // A's text waits as a candidate and does not overwrite what B is typing.
  ASSERT_TRUE(runUntil([&] { return row(b)->localCandidateText == "shared start, as A has it"; }));
  EXPECT_EQ(store(b).peek(kDraft), "shared start, as B has it");

  auto watching = b.container->listen(composerDraftConflictProvider(kDraft), [](const auto&, const auto&) {});
  store(b).updateEditingLease(kDraft, false, false);
  ASSERT_TRUE(runUntil([&] { return conflictOn(b).has_value(); }));
  EXPECT_EQ(*conflictOn(b), (ComposerDraftConflict{"shared start, as A has it", row(a)->version,
                                                   "shared start, as B has it"}));

  // "Keep mine" on B: its text goes up over A's version and reaches A.
  const std::size_t uploadsBefore = b.client->callsOf("put_composer_draft").size();
  run(store(b).dismissRemote(kDraft));
  ASSERT_TRUE(runUntil([&] { return store(a).peek(kDraft) == "shared start, as B has it"; }));
  const auto uploads = b.client->callsOf("put_composer_draft");
  // B may have sent tries earlier, so only a grown count shows that the last upload belongs to the
  // choice.
  ASSERT_GT(uploads.size(), uploadsBefore);
  EXPECT_EQ(opened(uploads.back().params["p_content_sealed"]), "shared start, as B has it");
  ASSERT_TRUE(runUntil([&] { return !conflictOn(b).has_value(); }));
  EXPECT_FALSE(row(b)->localPendingSync);
  EXPECT_EQ(row(a)->version, row(b)->version);
  // Searches for fragments, so a line holding only part of a draft fails too.
  expectNoDraftTextLogged({"shared start", "as A has it", "as B has it"});
}

TEST_F(CrossDeviceDraftsTest, after_sign_out_nothing_typed_is_kept_for_the_leaving_user_or_sent) {
  auto& a = syncing("a");
  auto& b = syncing("b");
  // Copied now, because the row lookup below needs the id after the sign-out.
  const std::string user = *a.userId();
  run(a.container->read(authFormProvider.notifier())->signOut());
  ASSERT_TRUE(runUntil([&] { return !store(a).profileId().has_value(); }));
  type(a, "typed while leaving");
  run(store(a).flush());
  // Far beyond the 7 s quiet time, so an upload still planned would have happened.
  advance(minutes(2));
  EXPECT_TRUE(a.client->callsOf("put_composer_draft").empty());
  EXPECT_FALSE(run(a.database()->composerDraftRow({user, kHost, kDraft})));
  EXPECT_FALSE(row(b));
}

}  // namespace
}  // namespace vessa
