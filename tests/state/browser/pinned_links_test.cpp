/*
 * Checks how links are pinned, removed, opened and ordered on one device, and how rows made signed
 * out relate to those of an account. A new pin is stored under the current profile, `local` or the
 * user's id; the dial draws on both, shows an address once and is read back through a watched
 * provider. On removal a signed-out row is deleted, while an account row becomes a tombstone
 * waiting for a push. Time is advanced between steps because the dial's order follows pin and open
 * times.
 */
#include "state/browser/pinned_links.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "database/app_database.h"
#include "database/row_queries.h"
#include "state/browser/pinned_links_remote_sync.h"
#include "state/navigation/nav_context.h"
#include "../projects/projects_fixture.h"

namespace vessa {
namespace {

constexpr char kUser[] = "user-1";
constexpr char kSignedOut[] = "local";
constexpr char kDocs[] = "https://docs.example.test/guide";

// The pin operations and the quick dial over a real database, signed out
// until a test signs in. Nothing here reaches a backend: the account's
// pushes wait for one that never starts.
class PinnedLinksTest : public test::ProjectsTest<> {
 protected:
  // Watching both providers keeps them up to date for the whole test: signIn waits on the profile
  // id, and dialNow reads the list.
  void SetUp() override {
    ProjectsTest::SetUp();
    watched(navigationProfileIdProvider);
    watched(pinnedLinksProvider);
  }

  void signIn() {
    users_.add(AuthUser{kUser});
    // Waits until the profile id has changed, since a pin made before that would still be stored
    // under `local`.
    ASSERT_TRUE(runUntil([&] { return *container_->read(navigationProfileIdProvider) == kUser; }));
  }
  Ref ref() { return *container_->read(test::testRefProvider); }

  // Returns whether the address is pinned afterwards, so false means the call removed it.
  bool toggle(const std::string& url, std::optional<std::string> title = std::nullopt) {
    return run(toggleStarredLink(ref(), std::move(title), url));
  }
  // Every stored row of the user, tombstones and locked ones included.
  std::vector<PinnedLink> stored(const std::string& userId) {
    return run(database().store().select(database().pinnedLinks(), matching("user_id = ?", {SqlValue(userId)})));
  }
  // Compares exact addresses. A local tombstone keeps its url and is found too; a locked row has
  // none and is not.
  std::vector<PinnedLink> storedWith(const std::string& userId, const std::string& url) {
    std::vector<PinnedLink> found;
    for (auto& row : stored(userId)) {
      if (row.url == url) found.push_back(std::move(row));
    }
    return found;
  }
  std::vector<std::string> dialNow() {
    std::vector<std::string> urls;
    const auto listed = container_->read(pinnedLinksProvider);
    if (const auto* links = listed.valueOrNull()) {
      for (const auto& link : *links) urls.push_back(link.url.value_or(""));
    }
    return urls;
  }
  // Whether the quick dial comes to list exactly these addresses in order.
  bool dialBecomes(const std::vector<std::string>& expected) {
    // Waits instead of reading once, because the list follows the database with a delay. If the
    // wait fails, the addresses really listed are reported one by one; an empty list reports none.
    if (runUntil([&] { return dialNow() == expected; })) return true;
    for (const auto& url : dialNow()) ADD_FAILURE() << "listed: " << url;
    return false;
  }
  bool starred(const std::string& url) {
    watched(linkStarredProvider(url));
    runUntilIdle();
    return *container_->read(linkStarredProvider(url));
  }
};

TEST_F(PinnedLinksTest, starring_a_pinned_address_unpins_every_row_of_it_and_only_the_exact_address_counts) {
  ASSERT_TRUE(toggle(kDocs, "Guide"));
  signIn();
  // The account got the same address on another device.
  run(database().pinLink(kUser, kDocs, std::optional<std::string>("Guide")));
  const std::string slashed = std::string(kDocs) + "/";
  // Without this second the two pins could carry the same time, and the order checked below would
  // not be certain.
  advance(seconds(1));
  EXPECT_TRUE(toggle(slashed)) << "a trailing slash is another page";
  EXPECT_TRUE(dialBecomes({slashed, kDocs})) << "each address once, though two rows hold the first";
  EXPECT_TRUE(starred(kDocs));

  EXPECT_FALSE(toggle(kDocs)) << "now unpinned";
  EXPECT_TRUE(storedWith(kSignedOut, kDocs).empty()) << "a signed-out row is deleted outright";
  const auto account = storedWith(kUser, kDocs);
  ASSERT_EQ(account.size(), 1u);
  EXPECT_TRUE(account[0].deletedAt.has_value()) << "the account's row becomes a removal to push";
  EXPECT_TRUE(account[0].localPendingSync);
  EXPECT_EQ(account[0].contentSealed, std::nullopt);
  EXPECT_TRUE(dialBecomes({slashed}));
  EXPECT_FALSE(starred(kDocs));
  EXPECT_TRUE(starred(slashed));
}

TEST_F(PinnedLinksTest, a_title_is_stored_trimmed_and_a_blank_one_as_none) {
  struct Case {
    std::optional<std::string> given;
    std::optional<std::string> kept;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {" \t\n ", std::nullopt},
      {"  Release notes \n", "Release notes"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A fresh address for each case, as toggling a pinned one would remove it and leave no row to
    // check.
    const std::string url = "https://site.example.test/" + std::to_string(n++);
    ASSERT_TRUE(toggle(url, c.given));
    const auto rows = storedWith(kSignedOut, url);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].title, c.kept) << "given " << c.given.value_or("(none)");
  }
}

TEST_F(PinnedLinksTest, a_pin_made_signed_out_stays_on_this_device_and_removing_it_deletes_it) {
  ASSERT_TRUE(toggle(kDocs, "Guide"));
  signIn();
  auto sync = container_->read(pinnedLinksRemoteSyncProvider);
  ASSERT_TRUE(runUntil([&] { return sync->currentUserId() == kUser; }));
  // Both edits are made while signed in but land on the `local` row, which keeps its owner.
  // retryNow then prompts the sync to look for work, and the checks below show that it found none.
  run(touchStarredLink(ref(), kDocs));
  run(toggleDialPinned(ref(), true, kDocs));
  sync->retryNow();
  runUntilIdle();

  const auto rows = stored(kSignedOut);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_FALSE(rows[0].localPendingSync) << "never queued for the account";
  EXPECT_EQ(rows[0].localSyncError, std::nullopt) << "no push was tried";
  EXPECT_TRUE(rows[0].dialPinnedAtMs.has_value());
  EXPECT_TRUE(isLocalOnlyDial(rows[0]));
  EXPECT_TRUE(run(database().pendingPinnedLinks(kUser)).empty());
  EXPECT_EQ(sync->drainsInFlight(), 0u);

  run(removeStarredLink(ref(), kDocs));
  EXPECT_TRUE(stored(kSignedOut).empty());
  EXPECT_TRUE(stored(kUser).empty()) << "nothing of it reaches the account";
}

TEST_F(PinnedLinksTest, syncing_a_signed_out_pin_moves_it_into_the_account_without_a_duplicate) {
  const std::string notes = "https://notes.example.test/";
  ASSERT_TRUE(toggle(kDocs, "Guide"));
  ASSERT_TRUE(toggle(notes, "Notes"));
  run(syncDialToOtherDevices(ref(), notes));
  EXPECT_EQ(stored(kSignedOut).size(), 2u) << "signed out there is no account to move to";

  signIn();
  // Now the guide exists on both sides and the notes just under `local`, so the two calls cover
  // both outcomes: the first drops the local copy, the second creates an account row.
  run(database().pinLink(kUser, kDocs, std::optional<std::string>("Guide")));
  run(syncDialToOtherDevices(ref(), kDocs));
  run(syncDialToOtherDevices(ref(), notes));

  EXPECT_TRUE(stored(kSignedOut).empty());
  EXPECT_EQ(storedWith(kUser, kDocs).size(), 1u) << "the account already had it";
  const auto moved = storedWith(kUser, notes);
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0].title, "Notes");
  EXPECT_TRUE(moved[0].localPendingSync) << "queued for the account";
  // The moved row starts over at revision 1 and has not been accepted by the account, so it still
  // counts as local-only.
  EXPECT_EQ(moved[0].localRevision, 1);
  EXPECT_TRUE(isLocalOnlyDial(moved[0])) << "until the account accepts it";
  EXPECT_TRUE(runUntil([&] {
    const auto* links = container_->read(pinnedLinksProvider).valueOrNull();
    return links != nullptr && links->size() == 2 &&
           std::all_of(links->begin(), links->end(), [](const PinnedLink& link) { return link.userId == kUser; });
  })) << "the dial lists the account's rows alone";
}

TEST_F(PinnedLinksTest, the_dial_lists_bottom_pins_first_and_an_opened_link_leads_the_others) {
  const std::string a = "https://a.example.test/", b = "https://b.example.test/", c = "https://c.example.test/";
  for (const auto& url : {a, b, c}) {
    ASSERT_TRUE(toggle(url));
    advance(seconds(1));
  }
  EXPECT_TRUE(dialBecomes({c, b, a})) << "newest pin first";

  run(toggleDialPinned(ref(), true, a));
  advance(seconds(1));
  EXPECT_TRUE(dialBecomes({a, c, b})) << "a bottom pin before every other";

  // b now counts by its opening, which is later than c's pin, and moves ahead of c. a keeps its
  // place because a dial pin outranks both times.
  run(touchStarredLink(ref(), b));
  advance(seconds(1));
  EXPECT_TRUE(dialBecomes({a, b, c})) << "opening moves it up among the others";
  EXPECT_FALSE(stored(kSignedOut).front().localPendingSync);

  run(toggleDialPinned(ref(), false, a));
  // With the dial pin gone, a counts by its pin time, the oldest of the three: b was opened last,
  // and c was pinned after a.
  EXPECT_TRUE(dialBecomes({b, c, a})) << "freed, it goes back by its pin time";
  const auto rows = storedWith(kSignedOut, a);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].dialPinnedAtMs, std::nullopt);
}

}  // namespace
}  // namespace vessa
