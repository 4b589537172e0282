/*
 * Runs the launch defaults on several simulated computers that share an account through a local
 * backend. An edit made on one is pushed after its delay, and another receives it in its next
 * pull(). Tests therefore call waitUntilSent() on the sender before pulling elsewhere, or the
 * round could find nothing new. What went up is read from the upserts recorded by each computer's
 * client.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/preferences/config_store.h"
#include "database/app_database.h"
#include "state/launcher/new_session_defaults_store.h"
#include "../devices/account_devices_fixture.h"

namespace vessa {
namespace {

// Uploads are matched by this table name, while the downlink cursor is looked up under the dataset
// name below; one cannot stand in for the other.
constexpr char kTable[] = "new_session_defaults";
constexpr char kDataset[] = "newSessionDefaults";

// Computers of one account, each with its own database and preferences,
// whose launch defaults meet in the local backend.
class NewSessionDefaultsSyncTest : public test::AccountComputersTest {
 protected:
  // Signed in, with the defaults loaded for the user by the first round.
  test::AccountComputer& signedIn(const std::string& label) {
    auto& computer = startComputer(label, std::nullopt);
    signIn(computer);
    followUser(computer);
    return computer;
  }
  // Expects a computer that is already signed in. It is called directly when a test has to prepare
  // the preferences between start and sign-in.
  void followUser(test::AccountComputer& computer) {
    pull(computer);
    await(defaults(computer)->initialLoad());
    ASSERT_TRUE(runUntil([&] { return defaults(computer)->currentUserId() == computer.userId(); }));
  }
  static std::shared_ptr<NewSessionDefaultsNotifier> defaults(test::AccountComputer& computer) {
    return computer.container->read(newSessionDefaultsProvider.notifier());
  }
  static NewSessionDefaults state(test::AccountComputer& computer) {
    return *computer.container->read(newSessionDefaultsProvider);
  }
  // Takes the user id as an argument because the sign-out test still looks for the row when the
  // computer no longer has a user.
  std::optional<NewSessionDefaultsRow> mirror(test::AccountComputer& computer, const std::string& userId) {
    return run(computer.database()->newSessionDefaultsRow(userId));
  }
  NewSessionDefaults deviceCopy(test::AccountComputer& computer) {
    return run(computer.container->read(configStoreProvider)->loadNewSessionDefaults());
  }
  void waitUntilSent(test::AccountComputer& computer) {
    // Dereferenced without a check, so the computer must be signed in when the wait begins.
    const std::string user = *computer.userId();
    ASSERT_TRUE(runUntil([&] {
      const auto row = mirror(computer, user);
      return row && !row->localPendingCloudSync && !defaults(computer)->pushScheduled();
    }));
  }
  // Adds one entry per upsert call on the defaults table, so the size of the result is the number
  // of pushes, including seeds the account turned down.
  static std::vector<Json> uploadedRows(test::AccountComputer& computer) {
    std::vector<Json> rows;
    for (const auto& upsert : computer.client->upserts) {
      if (upsert.table == kTable) rows.push_back(upsert.rows);
    }
    return rows;
  }
};

TEST_F(NewSessionDefaultsSyncTest, an_edit_on_one_computer_is_on_the_other_after_its_next_round) {
  auto& a = signedIn("a");
  auto& b = signedIn("b");
  NewSessionDefaults chosen;
  chosen.kind = NewSessionKind::codex;
  chosen.recentKinds = {NewSessionKind::codex, NewSessionKind::claude};
  chosen.codexModel = "gpt-from-a";
  chosen.codexSearch = true;
  // An empty text has to cross as it is; the comparisons on b would show it being replaced.
  chosen.zaiModel = "";
  defaults(a)->update(chosen);
  waitUntilSent(a);
  const auto sent = uploadedRows(a);
  ASSERT_EQ(sent.size(), 1u);
  // Whole-object equality also rules out extra keys: the upload carries no updated_at of its own.
  EXPECT_EQ(sent[0], (Json{{"user_id", *a.userId()}, {"payload", chosen.toJson()}, {"version", 1}}))
      << "the payload goes up as an object, not as text";

  pull(b);
  EXPECT_EQ(state(b), chosen);
  EXPECT_EQ(deviceCopy(b), chosen);
  const auto onB = mirror(b, *b.userId());
  ASSERT_TRUE(onB);
  EXPECT_FALSE(onB->localPendingCloudSync);
  EXPECT_EQ(onB->version, 1);
  pull(b);
  EXPECT_TRUE(uploadedRows(b).empty()) << "a received record is not sent back";
}

TEST_F(NewSessionDefaultsSyncTest, two_edits_within_a_second_reach_the_account_as_one_push_of_the_later_one) {
  auto& a = signedIn("a");
  auto& b = signedIn("b");
  defaults(a)->setKind(NewSessionKind::grok);
  advance(milliseconds(400));
  // Comes 400 ms after the first edit, inside the push delay, and changes a different field. The
  // single push must therefore hold both the kind and the recent kinds.
  defaults(a)->markKindUsed(NewSessionKind::grok);
  waitUntilSent(a);
  // Gives a second push time to appear before the count.
  advance(seconds(3));

  NewSessionDefaults expected;
  expected.kind = NewSessionKind::grok;
  expected.recentKinds = {NewSessionKind::grok};
  const auto sent = uploadedRows(a);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["payload"], expected.toJson());
  pull(b);
  EXPECT_EQ(state(b), expected);
}

// Computer b signs in holding choices of its own while the account already has a version 1 row.
// Its seed goes up as version 0 and does not replace that row; b then merges the two and sends the
// result as an ordinary write.
TEST_F(NewSessionDefaultsSyncTest, a_device_copy_from_before_the_account_fills_only_the_gaps_of_the_accounts_row) {
  auto& a = signedIn("a");
  NewSessionDefaults account;
  account.kind = NewSessionKind::codex;
  account.recentKinds = {NewSessionKind::codex};
  account.codexModel = "gpt-on-the-account";
  account.zaiModel = "";
  defaults(a)->update(account);
  waitUntilSent(a);

  auto& b = startComputer("b", std::nullopt);
  NewSessionDefaults seed;
  // Kind and recent kinds differ from the account's to show that they are not merged: pi does not
  // join the account's list.
  seed.kind = NewSessionKind::grok;
  seed.recentKinds = {NewSessionKind::pi};
  seed.codexModel = "gpt-on-this-device";
  seed.claudeModel = "opus-on-this-device";
  seed.zaiModel = "glm-on-this-device";
  // Has to be saved before the sign-in, since it stands for choices made without an account.
  run(b.container->read(configStoreProvider)->saveNewSessionDefaults(seed));
  signIn(b);
  followUser(b);
  waitUntilSent(b);

  NewSessionDefaults merged = account;
  // Claude's model was not set on the account and zai's was set to an empty text; both gaps take
  // the device's value, while the codex model stays the account's.
  merged.claudeModel = "opus-on-this-device";
  merged.zaiModel = "glm-on-this-device";
  EXPECT_EQ(state(b), merged) << "the account wins except where its texts are empty";
  EXPECT_EQ(deviceCopy(b), merged);
  // Another round after the merge, so that a repeated upload of the merged record would be
  // counted.
  pull(b);
  const auto sent = uploadedRows(b);
  ASSERT_EQ(sent.size(), 2u) << "the seed, then the merged record once";
  EXPECT_EQ(sent[0]["version"], 0);
  EXPECT_EQ(sent[0]["payload"], seed.toJson());
  EXPECT_EQ(sent[1]["version"], 2) << "one past the account's version";
  EXPECT_EQ(sent[1]["payload"], merged.toJson());

  pull(a);
  EXPECT_EQ(state(a), merged);
}

TEST_F(NewSessionDefaultsSyncTest, signing_out_forgets_the_users_mirror_row_cursor_and_device_copy) {
  auto& a = signedIn("a");
  const std::string user = *a.userId();
  NewSessionDefaults chosen;
  chosen.claudeModel = "opus-before-sign-out";
  defaults(a)->update(chosen);
  waitUntilSent(a);
  // Makes sure a cursor is stored. Without the two checks that follow, the later ones could pass
  // because there was nothing to forget.
  pull(a);
  ASSERT_TRUE(run(a.database()->downlinkCursor(kDataset, user)));
  ASSERT_TRUE(run(a.container->read(configStoreProvider)->hasNewSessionDefaults()));

  // Not through the sign-in form, which clears these itself: a session that
  // ends elsewhere (expiry, a revocation) must leave nothing behind either.
  run(a.real->signOut(SignOutScope::local));
  ASSERT_TRUE(runUntil([&] { return !defaults(a)->currentUserId().has_value(); }));
  // The user id is gone before the clearing has to be finished, so the stored copies are checked
  // only after this wait.
  await(defaults(a)->accountChanges());

  EXPECT_EQ(state(a), NewSessionDefaults{});
  EXPECT_FALSE(mirror(a, user));
  EXPECT_FALSE(run(a.database()->downlinkCursor(kDataset, user)));
  EXPECT_FALSE(run(a.container->read(configStoreProvider)->hasNewSessionDefaults()));

  chosen.claudeModel = "opus-while-signed-out";
  defaults(a)->update(chosen);
  // Long enough for a push to go out if the edit had scheduled one; the one upload counted below
  // is from before the sign-out.
  advance(seconds(5));
  EXPECT_FALSE(mirror(a, user)) << "nothing is kept for the user who left";
  EXPECT_EQ(uploadedRows(a).size(), 1u);
}

}  // namespace
}  // namespace vessa
