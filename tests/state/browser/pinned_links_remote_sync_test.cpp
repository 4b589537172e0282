/*
 * Follows a pinned link from an edit on one signed-in device to the account and on to another
 * device. An edit leaves the row pending, a push sends it with the version it was based on, and
 * the answer stores the next version, which the other device then pulls. Tests steer the exchange
 * by naming calls or tables in a client's `refused` set or by holding an answer, then wait with
 * runUntil for the stored state. The calls noted by each client show what was sent, when and on
 * which version.
 */
#include "state/browser/pinned_links_remote_sync.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "database/app_database.h"
#include "database/row_queries.h"
#include "state/browser/pinned_links.h"
#include "../devices/account_devices_fixture.h"

namespace vessa {
namespace {

constexpr char kUpsert[] = "upsert_pinned_link";
constexpr char kDelete[] = "delete_pinned_link";
constexpr char kTable[] = "pinned_links";
constexpr char kGuide[] = "http://127.0.0.1:5173/guide";

const Provider<const Ref> linksTestRefProvider("linksTestRef", [](Ref ref) { return std::make_shared<const Ref>(ref); });

Duration between(const test::NotingClient::Call& earlier, const test::NotingClient::Call& later) {
  return later.at - earlier.at;
}

// Devices of one account, each with its own database, seal keys and sync,
// against the local backend; the account sync runs the links' stage in
// each of their rounds.
class PinnedLinksRemoteSyncTest : public test::AccountComputersTest {
 protected:
  // The sync is read and the list listened to before the sign-in, so both are in place when the
  // user id changes. Returns once the sync follows this user, the seal context exists and the
  // downlink is at rest. The order of these calls in a test decides which device is on the account
  // first.
  test::AccountComputer& signedInComputer(const std::string& label) {
    auto& computer = startComputer(label, std::nullopt);
    auto links = sync(computer);
    computer.watches.push_back(computer.container->listen(pinnedLinksProvider, [](const auto&, const auto&) {}));
    signIn(computer);
    EXPECT_TRUE(runUntil([&] {
      return links->currentUserId() == computer.userId() && links->isSubscribed() &&
             computer.envelopes()->sealContext() != nullptr && !computer.downlink()->isRunning();
    }));
    return computer;
  }
  static std::shared_ptr<PinnedLinksRemoteSync> sync(test::AccountComputer& computer) {
    return computer.container->read(pinnedLinksRemoteSyncProvider);
  }
  static Ref ref(test::AccountComputer& computer) { return *computer.container->read(linksTestRefProvider); }

  // Pins `url` from the address bar's star, once it is on the account.
  PinnedLink pinAndSend(test::AccountComputer& computer, const std::string& url,
                        std::optional<std::string> title = std::nullopt) {
    // The toggle returns true when the address ends up pinned, so `url` must not be pinned yet: a
    // second toggle would unpin it and fail here.
    EXPECT_TRUE(run(toggleStarredLink(ref(computer), std::move(title), url)));
    waitUntilSent(computer);
    return rowWith(computer, url).value();
  }
  // Looks a row up by its readable address. A row this device cannot open has no url and is not
  // found this way; row() with the id finds it.
  std::optional<PinnedLink> rowWith(test::AccountComputer& computer, const std::string& url) {
    auto rows = run(computer.database()->store().select(
        computer.database()->pinnedLinks(),
        matching("user_id = ? AND url = ?", {SqlValue(*computer.userId()), SqlValue(url)})));
    return firstRow(std::move(rows));
  }
  std::optional<PinnedLink> row(test::AccountComputer& computer, const std::string& id) {
    return run(computer.database()->pinnedLinkRow(*computer.userId(), id));
  }
  std::vector<PinnedLink> waiting(test::AccountComputer& computer) {
    return run(computer.database()->pendingPinnedLinks(*computer.userId()));
  }
  void waitUntilSent(test::AccountComputer& computer) {
    // Both conditions are needed: between two retries no drain runs although the row still waits,
    // and an empty queue alone does not show that the drain has ended. On failure ASSERT_TRUE
    // leaves just this helper, and the calling test goes on.
    ASSERT_TRUE(runUntil([&] { return sync(computer)->drainsInFlight() == 0 && waiting(computer).empty(); }));
  }
  static std::vector<std::string> listedUrls(test::AccountComputer& computer) {
    std::vector<std::string> urls;
    if (const auto* links = computer.container->read(pinnedLinksProvider).valueOrNull()) {
      for (const auto& link : *links) urls.push_back(link.url.value_or(""));
    }
    return urls;
  }
  std::vector<Json> accountLinks(test::AccountComputer& computer) { return accountRows(computer, kTable, "id.asc"); }
};

// Versions count the writes the account accepted: the pin goes up expecting 0 and becomes 1, the
// removal expects 1 and becomes 2.
TEST_F(PinnedLinksRemoteSyncTest, a_pin_lists_on_the_other_device_after_its_round_and_a_removal_follows_as_a_tombstone) {
  auto& a = signedInComputer("a");
  auto& b = signedInComputer("b");
  const auto pin = pinAndSend(b, kGuide, "Guide");

  const auto sent = b.client->callsOf(kUpsert);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].params.value("p_id", ""), pin.id);
  // The default of -1 makes a missing parameter fail the check instead of passing for version 0.
  EXPECT_EQ(sent[0].params.value("p_expected_version", -1), 0);
  EXPECT_TRUE(sent[0].params.at("p_content_sealed").is_object()) << "the envelope goes as JSON, not as text";
  EXPECT_EQ(sent[0].params.dump().find("127.0.0.1"), std::string::npos) << "the address travels sealed";
  EXPECT_EQ(pin.version, 1);
  EXPECT_FALSE(isLocalOnlyDial(pin));

  pull(a);
  ASSERT_TRUE(runUntil([&] { return listedUrls(a) == std::vector<std::string>{kGuide}; }));
  const auto onA = row(a, pin.id).value();
  EXPECT_EQ(onA.title, "Guide");
  EXPECT_EQ(onA.pinnedAtMs, pin.pinnedAtMs);
  EXPECT_FALSE(onA.localPendingSync) << "a pulled pin is not sent back";

  run(removeStarredLink(ref(a), kGuide));
  waitUntilSent(a);
  // The removal has its own call and carries no content. The account keeps the row, with
  // deleted_at set and the sealed content cleared, so that other devices can learn of the removal.
  const auto removals = a.client->callsOf(kDelete);
  ASSERT_EQ(removals.size(), 1u);
  EXPECT_EQ(removals[0].params.value("p_expected_version", -1), 1);
  EXPECT_FALSE(removals[0].params.contains("p_content_sealed"));
  const auto account = accountLinks(a);
  ASSERT_EQ(account.size(), 1u);
  EXPECT_FALSE(account[0].at("deleted_at").is_null());
  EXPECT_TRUE(account[0].at("content_sealed").is_null());

  pull(b);
  ASSERT_TRUE(runUntil([&] { return listedUrls(b).empty(); }));
  const auto onB = row(b, pin.id).value();
  EXPECT_TRUE(onB.deletedAt.has_value());
  EXPECT_FALSE(onB.localPendingSync);
  EXPECT_EQ(onB.version, 2);
}

TEST_F(PinnedLinksRemoteSyncTest, an_edit_that_meets_a_conflict_stays_pending_and_goes_up_on_the_version_the_pass_brings) {
  auto& a = signedInComputer("a");
  auto& b = signedInComputer("b");
  // This round lets A see B as a recipient before it seals the pin, so B can open what it pulls
  // below.
  pull(a);
  const auto pin = pinAndSend(a, kGuide, "Guide");
  pull(b);
  // A hears nothing of B's edit until its own meets the conflict.
  a.client->refused.insert(kTable);
  run(toggleDialPinned(ref(b), true, kGuide));
  waitUntilSent(b);

  const std::size_t before = a.client->callsOf(kUpsert).size();
  // The link is not dial-pinned on A, yet setting it to false counts as an edit and is pushed. It
  // still expects version 1, while B's edit has taken the account to 2.
  run(toggleDialPinned(ref(a), false, kGuide));
  // Table reads stay refused until the error is stored, so that A cannot learn of version 2 before
  // its push meets the conflict.
  ASSERT_TRUE(runUntil([&] { return row(a, pin.id)->localSyncError.has_value(); }));
  a.client->refused.clear();
  const auto refused = row(a, pin.id).value();
  EXPECT_NE(refused.localSyncError->find("pinned_link_conflict"), std::string::npos) << *refused.localSyncError;
  EXPECT_TRUE(refused.localPendingSync) << "the edit is kept";
  EXPECT_EQ(refused.dialPinnedAtMs, std::nullopt);

  waitUntilSent(a);
  const auto settled = row(a, pin.id).value();
  EXPECT_EQ(settled.version, 3);
  EXPECT_EQ(settled.dialPinnedAtMs, std::nullopt) << "A's edit, not B's, is what the account holds now";
  EXPECT_EQ(settled.localSyncError, std::nullopt);
  EXPECT_EQ(a.client->callsOf(kUpsert).back().params.value("p_expected_version", -1), 2);
  EXPECT_LE(a.client->callsOf(kUpsert).size() - before, 3u) << "the pass the conflict asked for, not a later round";

  pull(b);
  ASSERT_TRUE(runUntil([&] { return row(b, pin.id)->version == 3; }));
  EXPECT_EQ(row(b, pin.id)->dialPinnedAtMs, std::nullopt);
}

TEST_F(PinnedLinksRemoteSyncTest, a_removal_on_the_account_wins_over_an_edit_still_waiting_here) {
  auto& a = signedInComputer("a");
  auto& b = signedInComputer("b");
  pull(a);
  const auto pin = pinAndSend(a, kGuide, "Guide");
  pull(b);
  // A is offline for the account while B removes the link and A edits it.
  a.client->refused = {kTable, kUpsert};
  run(removeStarredLink(ref(b), kGuide));
  waitUntilSent(b);
  run(toggleDialPinned(ref(a), true, kGuide));
  ASSERT_TRUE(runUntil([&] { return row(a, pin.id)->localSyncError.has_value(); }));
  EXPECT_TRUE(row(a, pin.id)->localPendingSync);
  // Just the table opens again: pushes stay refused, so A's edit cannot reach the account before
  // the pull brings the removal.
  a.client->refused.erase(kTable);

  pull(a);
  ASSERT_TRUE(runUntil([&] { return listedUrls(a).empty(); }));
  const auto removed = row(a, pin.id).value();
  EXPECT_TRUE(removed.deletedAt.has_value());
  EXPECT_FALSE(removed.localPendingSync) << "the edit is dropped with the link";
  EXPECT_EQ(removed.version, 2);
  a.client->refused.clear();
  // Counted after the pull, so earlier refused attempts are not taken for new ones. retryNow must
  // then find an empty queue, and B's removal must not be sent back either.
  const std::size_t tried = a.client->callsOf(kUpsert).size();
  sync(a)->retryNow();
  runUntilIdle();
  EXPECT_EQ(a.client->callsOf(kUpsert).size(), tried) << "nothing of it goes up again";
  EXPECT_TRUE(a.client->callsOf(kDelete).empty());
}

TEST_F(PinnedLinksRemoteSyncTest, a_pin_sealed_before_a_device_joined_arrives_locked_and_opens_once_rewrapped) {
  auto& a = signedInComputer("a");
  const auto pin = pinAndSend(a, kGuide, "Guide");
  const Json first = a.client->callsOf(kUpsert).at(0).params.at("p_content_sealed");
  ASSERT_EQ(first.at("r").size(), 1u) << "sealed for A alone";

  // A cannot rewrap it yet when B joins.
  a.client->refused.insert(kUpsert);
  // B signs in after the pin was sealed, so the envelope names A alone: the pull can store the row
  // but not read its address.
  auto& b = signedInComputer("b");
  pull(b);
  const auto locked = row(b, pin.id);
  ASSERT_TRUE(locked.has_value()) << "stored, though B cannot open it";
  EXPECT_EQ(locked->url, std::nullopt);
  EXPECT_TRUE(locked->contentSealed.has_value());
  runUntilIdle();
  EXPECT_TRUE(listedUrls(b).empty());

  // A's round sees the new recipient set: the link is queued and rewrapped.
  a.client->refused.clear();
  pull(a);
  waitUntilSent(a);
  const auto pushes = a.client->callsOf(kUpsert);
  // Refused attempts are noted by the client too, so the count can exceed two; the last push is
  // the one to inspect.
  ASSERT_GE(pushes.size(), 2u);
  const Json rewrapped = pushes.back().params.at("p_content_sealed");
  EXPECT_EQ(pushes.back().params.value("p_expected_version", -1), 1);
  EXPECT_EQ(rewrapped.value("rev", -1), 2);
  EXPECT_EQ(rewrapped.at("r").size(), 2u);
  EXPECT_EQ(rewrapped.at("c"), first.at("c")) << "the content is kept, only its key is wrapped anew";
  EXPECT_EQ(rewrapped.at("n"), first.at("n"));
  const auto onA = row(a, pin.id).value();
  // However many rounds notice the new recipient, the revision rises by one: a link that already
  // waits is not queued again.
  EXPECT_EQ(onA.localRevision, pin.localRevision + 1) << "queued once";
  EXPECT_EQ(onA.version, 2);
  EXPECT_FALSE(onA.localPendingSync);

  pull(b);
  ASSERT_TRUE(runUntil([&] { return listedUrls(b) == std::vector<std::string>{kGuide}; }));
  EXPECT_EQ(row(b, pin.id)->title, "Guide");
  EXPECT_FALSE(row(b, pin.id)->localPendingSync);

  // Nothing changed since: the next rounds queue nothing.
  pull(a);
  pull(b);
  EXPECT_EQ(a.client->callsOf(kUpsert).size(), pushes.size());
  EXPECT_TRUE(b.client->callsOf(kUpsert).empty());
}

TEST_F(PinnedLinksRemoteSyncTest, failed_pushes_wait_2_4_and_8_s_and_retry_now_starts_again_from_2_s) {
  auto& a = signedInComputer("a");
  a.client->refused.insert(kUpsert);
  EXPECT_TRUE(run(toggleStarredLink(ref(a), std::nullopt, kGuide)));
  // Refused calls are noted as well, so four calls mean four attempts: with the first at 0 s, the
  // others fall at 2, 6 and 14 s.
  ASSERT_TRUE(runUntil([&] { return a.client->callsOf(kUpsert).size() == 4; }));
  auto calls = a.client->callsOf(kUpsert);
  EXPECT_EQ(between(calls[0], calls[1]), seconds(2));
  EXPECT_EQ(between(calls[1], calls[2]), seconds(4));
  EXPECT_EQ(between(calls[2], calls[3]), seconds(8));
  const auto failed = rowWith(a, kGuide).value();
  EXPECT_EQ(failed.localSyncError, "refused by the test") << "the backend's own message";
  EXPECT_TRUE(failed.localPendingSync);

  // retryNow does not wait for the pending retry: the fifth call carries the very time it was
  // asked for. The sixth follows 2 s later, which shows that the back-off started over instead of
  // going on from 8 s.
  const MonoTime asked = now();
  sync(a)->retryNow();
  ASSERT_TRUE(runUntil([&] { return a.client->callsOf(kUpsert).size() == 6; }));
  calls = a.client->callsOf(kUpsert);
  EXPECT_EQ(calls[4].at, asked) << "at once";
  EXPECT_EQ(between(calls[4], calls[5]), seconds(2));

  a.client->refused.clear();
  waitUntilSent(a);
  EXPECT_EQ(rowWith(a, kGuide)->localSyncError, std::nullopt);
}

TEST_F(PinnedLinksRemoteSyncTest, a_title_past_1024_characters_is_listed_but_fails_every_push_before_sending) {
  struct Case {
    std::size_t titleLength;
    bool sent;
  };
  // The limit is inclusive: 1024 passes and 1025 does not. The titles are made of one-byte
  // letters, so size() equals the number of characters.
  const Case cases[] = {{1024, true}, {1025, false}};
  auto& a = signedInComputer("a");
  for (const auto& c : cases) {
    const std::string url = std::string(kGuide) + "/" + std::to_string(c.titleLength);
    const std::size_t before = a.client->callsOf(kUpsert).size();
    EXPECT_TRUE(run(toggleStarredLink(ref(a), std::string(c.titleLength, 't'), url)));
    const MonoTime pinned = now();
    // Settled on the account, or through the first three retries.
    ASSERT_TRUE(runUntil([&] {
      const auto stored = rowWith(a, url);
      if (c.sent) return stored && !stored->localPendingSync;
      // After 2 + 4 + 8 = 14 s three retries have had their turn. No drain running and one retry
      // waiting mean the row is between attempts, so its fields can be read without a push
      // changing them.
      return now() >= pinned + seconds(2 + 4 + 8) && sync(a)->drainsInFlight() == 0 &&
             sync(a)->retriesWaiting() == 1;
    })) << c.titleLength;
    const auto stored = rowWith(a, url).value();
    EXPECT_EQ(stored.title->size(), c.titleLength);
    EXPECT_EQ(a.client->callsOf(kUpsert).size() - before, c.sent ? 1u : 0u) << c.titleLength;
    EXPECT_EQ(stored.localPendingSync, !c.sent) << c.titleLength;
    // With no call made there is no backend message to keep, so the row holds the general code
    // `sync_failed`.
    EXPECT_EQ(stored.localSyncError, c.sent ? std::nullopt : std::optional<std::string>("sync_failed"))
        << c.titleLength;
  }
  runUntil([&] { return listedUrls(a).size() == 2; });
  EXPECT_EQ(listedUrls(a).size(), 2u) << "both are on the quick dial";

  run(removeStarredLink(ref(a), std::string(kGuide) + "/1025"));
  waitUntilSent(a);
  EXPECT_EQ(listedUrls(a).size(), 1u);
}

TEST_F(PinnedLinksRemoteSyncTest, an_edit_during_a_push_is_pushed_again_a_second_later_on_the_returned_version) {
  auto& a = signedInComputer("a");
  Completer<void> release;
  a.client->holdAfter.emplace(kUpsert, release);
  EXPECT_TRUE(run(toggleStarredLink(ref(a), std::string("Guide"), kGuide)));
  // Editing before the push is held could let the edit travel with the first push, and there would
  // be no second one to check.
  ASSERT_TRUE(runUntil([&] { return a.client->held.isCompleted(); }));
  run(toggleDialPinned(ref(a), true, kGuide));
  const auto edited = rowWith(a, kGuide).value();

  const MonoTime released = now();
  release.complete();
  ASSERT_TRUE(runUntil([&] { return rowWith(a, kGuide)->version == 1; }));
  EXPECT_TRUE(rowWith(a, kGuide)->localPendingSync) << "the acknowledgement was for the revision before the edit";

  waitUntilSent(a);
  const auto calls = a.client->callsOf(kUpsert);
  ASSERT_EQ(calls.size(), 2u) << "one push at a time";
  // Measured from the release, not from the edit: the follow-up waits for the running push to end
  // and then for one second.
  EXPECT_EQ(calls[1].at - released, seconds(1));
  EXPECT_EQ(calls[1].params.value("p_expected_version", -1), 1);
  const auto settled = rowWith(a, kGuide).value();
  EXPECT_EQ(settled.version, 2);
  EXPECT_EQ(settled.dialPinnedAtMs, edited.dialPinnedAtMs);
  EXPECT_EQ(settled.localSyncedRevision, edited.localRevision);
}

}  // namespace
}  // namespace vessa
