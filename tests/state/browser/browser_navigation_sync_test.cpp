/*
 * Follows a remembered web address from one device of an account to the others and checks what
 * each stores, sends and shows. Remembering writes the device's preferences and, with sync on, a
 * pending row in its database; the sync seals that row and pushes it with the version it expects,
 * and other devices pull it and open it if it was sealed for them. The tests refuse or hold the
 * push to force retries and conflicts. Most steps settle in the background, so checks wait with
 * runUntil before they count calls or read rows.
 */
#include "state/browser/browser_navigation_sync.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "database/app_database.h"
#include "services/browser/browser_record_seals.h"
#include "state/browser/web_landing.h"
#include "state/settings/device_preferences.h"
#include "../devices/account_devices_fixture.h"

namespace vessa {

// Failures name the landing rather than its bytes.
void PrintTo(const WebLanding& landing, std::ostream* out) {
  *out << "{host " << landing.hostId.value_or("(none)") << ", url " << landing.url.value_or("(none)") << "}";
}

namespace {

// Pushes are counted by this rpc name and reads of the account's row by the table name below.
constexpr char kRpc[] = "upsert_browser_navigation_state";
constexpr char kTable[] = "browser_navigation_states";
// Both addresses contain port 5173, which the push test searches for in the request to show that
// no address travels in the clear.
constexpr char kFirst[] = "http://127.0.0.1:5173/first";
constexpr char kSecond[] = "http://127.0.0.1:5173/second";

// Devices of one account on the local backend, each with its own database,
// seal keys and landing sync, on the virtual clock; the account sync runs the
// landing's share of every downlink round.
class BrowserNavigationSyncTest : public test::AccountComputersTest {
 protected:
  test::AccountComputer& computer(const std::string& label) {
    auto& computer = startComputer(label, std::nullopt);
    auto& container = *computer.container;
    // The watch is kept with the computer, so the effective landing stays listened to and
    // effective() follows later changes.
    computer.watches.push_back(container.listen(effectiveWebLandingContentProvider, [](const auto&, const auto&) {}));
    return computer;
  }
  test::AccountComputer& signedInComputer(const std::string& label) {
    auto& signedIn = computer(label);
    signIn(signedIn);
    // Waits for the seal keys and the end of the first downlink round as well, so that the calls a
    // test counts afterwards do not mix with those of signing in.
    EXPECT_TRUE(runUntil([&] {
      auto live = sync(signedIn);
      return live->currentUserId() == signedIn.userId() && live->isSubscribed() && signedIn.envelopes()->sealContext() &&
             !signedIn.downlink()->isRunning();
    }));
    return signedIn;
  }

  // Read from the container at each call, so a polling condition asks the sync that the provider
  // gives at that moment.
  static std::shared_ptr<BrowserNavigationSync> sync(test::AccountComputer& computer) {
    return computer.container->read(browserNavigationSyncProvider);
  }
  // Returns once the landing is remembered, not once it is pushed: the push test remembers a
  // second address while the first push is still held.
  void remember(test::AccountComputer& computer, std::optional<std::string> url,
                std::optional<std::string> hostId = std::nullopt) {
    run(rememberWebLanding(*computer.container, std::move(url), std::move(hostId)));
  }
  void switchSync(test::AccountComputer& computer, bool enabled) {
    run(setWebAddressSyncEnabled(*computer.container, enabled));
  }
  // What the device would show, which may come from the account row or from its own preferences.
  static WebLanding effective(test::AccountComputer& computer) {
    return *computer.container->read(effectiveWebLandingContentProvider);
  }
  static WebLanding deviceLanding(test::AccountComputer& computer) {
    // WebLanding takes the host first and the address second, the reverse of remember().
    const auto prefs = computer.container->read(devicePreferencesProvider);
    return {prefs->lastWebHostId, prefs->lastWebUrl};
  }
  // Needs a signed-in computer, since it looks the row up by the user's id.
  std::optional<BrowserNavigationState> stored(test::AccountComputer& computer) {
    return run(computer.database()->browserNavigationState(*computer.userId()));
  }
  // False while there is no row yet, so a wait on it cannot end before the landing has been
  // stored, sent and confirmed.
  bool settled(test::AccountComputer& computer) {
    const auto row = stored(computer);
    return row && !row->localPendingSync && !sync(computer)->draining();
  }
  std::vector<Json> accountLanding(test::AccountComputer& computer) {
    return accountRows(computer, kTable, "updated_at.asc");
  }
  // The landing of the account's row as `computer` opens it.
  std::optional<WebLanding> openedOnAccount(test::AccountComputer& computer) {
    const auto rows = accountLanding(computer);
    // Anything but exactly one row gives nullopt, as do an envelope that cannot be parsed and a
    // device without seal keys.
    if (rows.size() != 1) return std::nullopt;
    const auto envelope = DeviceEnvelopeSeal::parseEnvelope(rows[0].at("content_sealed"));
    const auto context = computer.envelopes()->sealContext();
    if (!envelope || !context) return std::nullopt;
    // Uses the keys of the computer passed in, so the result shows what that device can open,
    // whichever device sealed it.
    return unsealBrowserNavigation(*envelope, rows[0].at("version").get<std::int64_t>(), *computer.userId(),
                                   context->keyPair(), context->recipientId());
  }
  // Until the sync's retry counting shows `failures` failed drains in a row.
  void waitForFailures(test::AccountComputer& computer, int failures) {
    // The count must match exactly. The condition holds in the pause after a failed drain, while
    // the next try is scheduled but has not begun.
    ASSERT_TRUE(runUntil([&] {
      auto live = sync(computer);
      return live->failureCount() == failures && !live->draining() && live->retryScheduled();
    }));
  }
  // Every device of the account among the recipients `computer` seals for.
  void waitForRecipients(test::AccountComputer& computer, std::size_t count) {
    auto covered = [&] {
      const auto context = computer.envelopes()->sealContext();
      return context && context->recipients().size() == count;
    };
    // Each pull may bring in a device that has joined. After five rounds the helper gives up, so a
    // device that never appears fails the test instead of looping.
    for (int round = 0; round < 5 && !covered(); ++round) pull(computer);
    ASSERT_TRUE(covered());
  }
};

TEST_F(BrowserNavigationSyncTest, signed_out_only_the_device_keeps_the_landing_and_its_host) {
  auto& device = computer("a");
  const std::string installation = installationId(device);
  struct Case {
    const char* name;
    std::string url;
    std::optional<std::string> hostId;
    std::optional<std::string> storedHost;
  };
  // "local" is stored as this installation's id, which means the same computer on every device.
  // Another host's id is kept only for a loopback address, and an empty host becomes none.
  const std::vector<Case> cases = {
      {"this computer's loopback page", kFirst, "local", installation},
      {"a host's loopback page", "http://localhost:8080/", "host-b", "host-b"},
      {"a public page named with a host", "https://example.com/docs", "host-b", std::nullopt},
      {"a loopback page with an empty host", kSecond, "", std::nullopt},
      {"a loopback page without a host", kSecond, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    remember(device, c.url, c.hostId);
    const WebLanding expected{c.storedHost, c.url};
    // The preferences and the effective landing are waited for separately, as each catches up by
    // itself.
    EXPECT_TRUE(runUntil([&] { return deviceLanding(device) == expected; })) << c.name;
    EXPECT_TRUE(runUntil([&] { return effective(device) == expected; })) << c.name;
    EXPECT_EQ(*device.container->read(effectiveWebLandingProvider), std::optional<std::string>(c.url)) << c.name;
  }
  // Reads the whole table, because stored() would need a user id.
  const auto rows = run(device.database()->store().select(device.database()->browserNavigationStates(), Query()));
  EXPECT_TRUE(rows.empty()) << "no account row without an account";
  EXPECT_FALSE(sync(device)->currentUserId().has_value());
  EXPECT_TRUE(device.client->callsOf(kRpc).empty());
}

TEST_F(BrowserNavigationSyncTest, a_second_navigation_during_a_push_goes_up_next_against_the_version_it_returned) {
  auto& a = signedInComputer("a");
  Completer<void> release;
  // Holds the first push open until release completes, which leaves time for a second navigation
  // in between.
  a.client->holdAfter.emplace(kRpc, release);
  remember(a, kFirst, "local");
  ASSERT_TRUE(runUntil([&] { return a.client->held.isCompleted(); }));
  remember(a, kSecond, "local");
  ASSERT_EQ(a.client->callsOf(kRpc).size(), 1u) << "one push at a time";
  release.complete();
  ASSERT_TRUE(runUntil([&] { return a.client->callsOf(kRpc).size() == 2 && settled(a); }));

  const auto calls = a.client->callsOf(kRpc);
  // Nothing was on the account yet, so the first push expects version 0. It makes version 1, which
  // the second push expects in turn, and the row ends at 2.
  EXPECT_EQ(calls[0].params.at("p_expected_version"), 0);
  EXPECT_EQ(calls[1].params.at("p_expected_version"), 1) << "the version the first push returned";
  EXPECT_GE(calls[1].at - calls[0].at, BrowserNavigationSync::kTurnPause);
  // The sealed content carries the version that the push will create: 1 expected, so 2.
  EXPECT_EQ(calls[1].params.at("p_content_sealed").at("rev"), 2);
  EXPECT_EQ(calls[1].params.at("p_origin_installation_id"), installationId(a));
  EXPECT_EQ(calls[1].params.dump().find("5173"), std::string::npos) << "the backend never sees an address";
  const WebLanding second{installationId(a), kSecond};
  EXPECT_EQ(openedOnAccount(a), second);
  const auto row = stored(a);
  EXPECT_EQ(row->version, 2);
  EXPECT_EQ(row->localSyncError, std::nullopt);
  // The device keeps the sealed content as JSON text, equal to what the account holds.
  EXPECT_EQ(row->contentSealed, toJsonText(accountLanding(a).at(0).at("content_sealed")));
  EXPECT_EQ(effective(a), second);
}

TEST_F(BrowserNavigationSyncTest, with_sync_off_rounds_read_nothing_and_switching_it_on_sends_the_device_landing) {
  auto& a = signedInComputer("a");
  remember(a, kFirst);
  ASSERT_TRUE(runUntil([&] { return settled(a); }));

  switchSync(a, false);
  // Turning sync off takes the user from the sync; waiting for that makes sure the next landing is
  // remembered with sync already off.
  ASSERT_TRUE(runUntil([&] { return !sync(a)->currentUserId().has_value(); }));
  remember(a, kSecond);
  EXPECT_EQ(stored(a)->localUrl, kFirst) << "the account row keeps its landing";
  EXPECT_FALSE(stored(a)->localPendingSync);
  EXPECT_TRUE(stored(a)->localUnlocked);
  EXPECT_TRUE(runUntil([&] { return effective(a) == WebLanding{std::nullopt, kSecond}; }))
      << "the device landing, though the account row is open";
  // Forgets the reads so far, so that those checked below come from the round and, later, from
  // switching sync on.
  a.client->selects.clear();
  DownlinkRound round(*a.userId(), DownlinkReason::manual, std::nullopt, [] { return true; });
  // The round is handed straight to the sync and reports ok, since having nothing to do is no
  // failure.
  EXPECT_EQ(run(sync(a)->reconcileForRound(std::move(round))), DownlinkDatasetStatus::ok);
  EXPECT_TRUE(a.client->selectsOf(kTable).empty());
  // Still the one push of kFirst from before the switch.
  EXPECT_EQ(a.client->callsOf(kRpc).size(), 1u);

  switchSync(a, true);
  // The second push carries kSecond, which until now was only in the preferences, and replaces
  // kFirst on the account.
  ASSERT_TRUE(runUntil([&] { return a.client->callsOf(kRpc).size() == 2 && settled(a); }));
  EXPECT_EQ(openedOnAccount(a), (WebLanding{std::nullopt, kSecond}));
  EXPECT_TRUE(runUntil([&] { return !a.client->selectsOf(kTable).empty(); })) << "a downlink pass was asked for";
  EXPECT_EQ(effective(a), (WebLanding{std::nullopt, kSecond}));
}

TEST_F(BrowserNavigationSyncTest, a_conflict_drops_the_local_landing_and_the_other_devices_wins_after_the_pass) {
  auto& a = signedInComputer("a");
  auto& b = signedInComputer("b");
  // a must know b as a recipient before it seals, or b could not open the landing that wins.
  waitForRecipients(a, 2);
  // Every push from b fails until the name is erased, so its landing stays pending while a's
  // becomes version 1.
  b.client->refused.insert(kRpc);
  remember(b, kSecond);
  waitForFailures(b, 1);
  remember(a, kFirst);
  ASSERT_TRUE(runUntil([&] { return settled(a); }));

  b.client->refused.erase(kRpc);
  b.client->selects.clear();
  // Pushes now instead of waiting out the retry delay. b still expects version 0 where the account
  // has 1, and this mismatch is the conflict.
  sync(b)->retryNow();
  ASSERT_TRUE(runUntil([&] { return effective(b) == WebLanding{std::nullopt, kFirst}; }));
  const auto calls = b.client->callsOf(kRpc);
  EXPECT_EQ(calls.back().params.at("p_expected_version"), 0) << "b had not seen a's landing";
  EXPECT_FALSE(b.client->selectsOf(kTable).empty());
  const auto row = stored(b);
  EXPECT_FALSE(row->localPendingSync);
  EXPECT_EQ(row->localSyncError, std::nullopt);
  // The version of a's push; b's refused and conflicting pushes added none.
  EXPECT_EQ(row->version, 1);
  EXPECT_EQ(deviceLanding(b), (WebLanding{std::nullopt, kSecond})) << "the device keeps its own";
  // Lets b come to rest first, so that a further push would show up in the count below.
  runUntil([&] { return !sync(b)->draining() && !b.downlink()->isRunning(); });
  EXPECT_EQ(b.client->callsOf(kRpc).size(), calls.size()) << "nothing left to push after the conflict";
  EXPECT_EQ(openedOnAccount(a), (WebLanding{std::nullopt, kFirst}));
}

TEST_F(BrowserNavigationSyncTest, a_landing_sealed_before_a_device_joined_arrives_locked_until_it_is_resealed) {
  auto& a = signedInComputer("a");
  remember(a, kFirst, "local");
  ASSERT_TRUE(runUntil([&] { return settled(a); }));
  const WebLanding first{installationId(a), kFirst};

  // b joins after version 1 was sealed, so a is the only one who can open it.
  auto& b = signedInComputer("b");
  pull(b);
  ASSERT_TRUE(stored(b).has_value());
  EXPECT_FALSE(stored(b)->localUnlocked) << "b is not among the recipients";
  EXPECT_TRUE(stored(b)->contentSealed.has_value());
  // The sealed row is stored all the same, ready to be opened later; until then b shows an empty
  // landing.
  EXPECT_EQ(effective(b), WebLanding{}) << "a locked row is not shown";

  waitForRecipients(a, 2);
  ASSERT_TRUE(runUntil([&] { return a.client->callsOf(kRpc).size() == 2 && settled(a); }))
      << "a's round reseals the landing for the new recipients";
  const auto resealed = a.client->callsOf(kRpc).back().params;
  // The address has not changed, but resealing is a push like any other: it expects version 1 and
  // makes version 2.
  EXPECT_EQ(resealed.at("p_expected_version"), 1);
  EXPECT_EQ(resealed.at("p_content_sealed").at("r").size(), 2u);
  EXPECT_EQ(openedOnAccount(b), first);

  pull(b);
  ASSERT_TRUE(runUntil([&] { return effective(b) == first; }));
  EXPECT_TRUE(stored(b)->localUnlocked);
  EXPECT_EQ(stored(b)->version, 2);
  // Opening writes to b's own row, and marking that as pending would send the landing straight
  // back to the account.
  EXPECT_FALSE(stored(b)->localPendingSync) << "opening is no change to send";
}

TEST_F(BrowserNavigationSyncTest, a_stored_locked_landing_opens_in_a_round_once_this_device_can_open_it) {
  auto& a = signedInComputer("a");
  auto& b = signedInComputer("b");
  // With b among the recipients from the start, the landing opens at once and the locked state can
  // be made by hand below.
  waitForRecipients(a, 2);
  remember(a, kFirst);
  ASSERT_TRUE(runUntil([&] { return settled(a); }));
  pull(b);
  ASSERT_TRUE(runUntil([&] { return effective(b) == WebLanding{std::nullopt, kFirst}; }));

  // As when the row came before b's seal keys: stored, but not opened.
  run(b.database()->store().customStatement("UPDATE browser_navigation_states SET local_unlocked = 0, local_url = NULL",
                                            {}, {kTable}));
  // Waits until the emptied row shows, or the next wait could be met by the old landing before the
  // round had done anything.
  ASSERT_TRUE(runUntil([&] { return effective(b) == WebLanding{}; }));
  pull(b);
  ASSERT_TRUE(runUntil([&] { return effective(b) == WebLanding{std::nullopt, kFirst}; }));
  EXPECT_EQ(stored(b)->version, 1) << "opened from what was stored, no newer row";
  EXPECT_TRUE(b.client->callsOf(kRpc).empty());
}

TEST_F(BrowserNavigationSyncTest, failed_pushes_wait_2_4_and_8_seconds_and_retry_now_starts_over_at_2) {
  auto& a = signedInComputer("a");
  a.client->refused.insert(kRpc);
  remember(a, kFirst);
  // Four failures are calls 0 to 3, with pauses of 2, 4 and 8 seconds between them.
  waitForFailures(a, 4);
  // Call 4 goes out at once and its failure counts as the first again, so call 5 follows 2 seconds
  // later; that makes the six calls.
  sync(a)->retryNow();
  waitForFailures(a, 1);
  ASSERT_TRUE(runUntil([&] { return a.client->callsOf(kRpc).size() == 6; }));

  const auto calls = a.client->callsOf(kRpc);
  const std::vector<Duration> waits = {seconds(2), seconds(4), seconds(8), seconds(2)};
  // Call 3 is left out because retryNow cut its pause short; the check after the loop covers it.
  const std::vector<std::size_t> after = {0, 1, 2, 4};
  for (std::size_t i = 0; i < waits.size(); ++i) {
    EXPECT_EQ(calls[after[i] + 1].at - calls[after[i]].at, waits[i]) << "after call " << after[i];
  }
  // 16 seconds would have been the next doubled delay.
  EXPECT_LT(calls[4].at - calls[3].at, seconds(16)) << "retryNow did not wait out the delay";
  EXPECT_EQ(stored(a)->localSyncError, "refused by the test") << "the backend's own message";
  EXPECT_TRUE(stored(a)->localPendingSync);
}

TEST_F(BrowserNavigationSyncTest, a_refused_address_stays_on_the_device_and_fails_every_push_until_replaced) {
  auto& a = signedInComputer("a");
  // 27 characters of kFirst, a slash and 8193 more make 8221.
  const std::string tooLong = std::string(kFirst) + "/" + std::string(8193, 'x');
  remember(a, tooLong);
  for (int failures = 1; failures <= 3; ++failures) {
    waitForFailures(a, failures);
    // The general code, not a message from the backend, because no request was sent that it could
    // have answered.
    EXPECT_EQ(stored(a)->localSyncError, "sync_failed") << failures;
    // Still pending, so each retry meets the same refusal and the failure count goes on rising as
    // for a failed push.
    EXPECT_TRUE(stored(a)->localPendingSync) << failures;
  }
  EXPECT_TRUE(a.client->callsOf(kRpc).empty()) << "refused before anything is sealed";
  // The refusal concerns only the account: on this device the address is shown and remembered as
  // usual.
  EXPECT_EQ(effective(a).url, tooLong);
  EXPECT_EQ(deviceLanding(a).url, tooLong);

  // The new landing takes the place of the refused one in the row, so the next push succeeds and
  // clears the error.
  remember(a, kSecond);
  ASSERT_TRUE(runUntil([&] { return settled(a); }));
  EXPECT_EQ(stored(a)->localSyncError, std::nullopt);
  EXPECT_EQ(openedOnAccount(a), (WebLanding{std::nullopt, kSecond}));
}

}  // namespace
}  // namespace vessa
