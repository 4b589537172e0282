/*
 * Runs the sync of pinned paths between computers of one account. A new pin is stored locally with
 * a pending mark and pushed with its path sealed; the mark goes once the backend has acknowledged
 * that same copy. Other devices pull the rows, store even those they cannot open, and list the
 * ones whose host key they hold. Some tests hold a push open with a completer to place an edit or
 * a sign-out in the middle of it. Outcomes are read from the listed pins, the local row and the
 * account's rows.
 */
#include "state/files/pinned_paths_remote_sync.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "database/app_database.h"
#include "database/row_queries.h"
#include "domain/devices/pinned_path_meta.h"
#include "services/devices/semantic_key_file.h"
#include "state/connection/connection_manager.h"
#include "state/device_keys/device_key_providers.h"
#include "state/files/pinned_paths_store.h"
#include "support/temp_dir.h"
#include "../connection/connection_fixture.h"
#include "../devices/account_devices_fixture.h"

namespace vessa {
namespace {

constexpr char kProject[] = "project-1";
constexpr char kRpc[] = "upsert_pinned_path";
constexpr char kTable[] = "pinned_paths";
constexpr char kPath[] = "/srv/api/README.md";

// Two devices of one account, each with its own database, its own semantic
// key and its own sync, against the local backend. A pin names the device's
// own host; its file identity is asked of a link that answers nothing.
class PinnedPathsRemoteSyncTest : public test::AccountComputersTest {
 protected:
  // Returns once the sync knows the user, is subscribed and no pull is running. Tests that count
  // calls or selects depend on this, since work left over from the sign-in would mix into their
  // numbers.
  test::AccountComputer& signedInComputer(const std::string& label) {
    // Kept in the fixture because the key file's folder has to outlast this function.
    homes_.push_back(std::make_unique<test::TempDir>());
    std::vector<ProviderOverride> more;
    more.push_back(ownSemanticKeyFileProvider.overrideWithValue(
        std::make_shared<SemanticKeyFile>(homes_.back()->path().string())));
    more.push_back(localConnectorProvider.overrideWithValue(std::make_shared<test::TestConnector>()));
    auto& computer = startComputer(label, std::nullopt, std::move(more));
    signIn(computer);
    EXPECT_TRUE(runUntil([&] {
      auto live = sync(computer);
      return live->currentUserId() == computer.userId() && live->isSubscribed() && !computer.downlink()->isRunning();
    }));
    store(computer);
    return computer;
  }
  static std::shared_ptr<PinnedPathsRemoteSync> sync(test::AccountComputer& computer) {
    return computer.container->read(pinnedPathsRemoteSyncProvider);
  }
  static std::shared_ptr<PinnedPathsStore> store(test::AccountComputer& computer) {
    return computer.container->read(pinnedPathsStoreProvider.notifier());
  }
  static std::vector<PinnedPath> listed(test::AccountComputer& computer) {
    return *computer.container->read(pinnedPathsStoreProvider);
  }
  // The pin of kPath that `computer` makes of its own host, once listed.
  PinnedPath pinHere(test::AccountComputer& computer) {
    // The target says "local", but the row sent to the account carries the installation id, and
    // another device lists the pin under that id.
    run(store(computer)->pin(PinnedPathTarget{.hostId = "local", .projectId = kProject, .path = kPath}));
    EXPECT_TRUE(runUntil([&] { return listed(computer).size() == 1; }));
    // An empty list has already failed the expectation; the blank pin avoids calling front() on an
    // empty vector.
    return listed(computer).empty() ? PinnedPath{} : listed(computer).front();
  }
  // What the other devices need to open what `computer` seals for its host.
  void shareKey(test::AccountComputer& from, test::AccountComputer& to) {
    // The key is filed under the sender's installation id, the id its pins carry as their host.
    // Sharing goes one way: the receiver can open the sender's pins, not the reverse.
    const SemanticKey key = run(from.container->read(ownSemanticKeyFileProvider)->ensure());
    run(to.container->read(semanticKeyCacheProvider)->write(installationId(from), encodeSemanticKeyJson(key)));
  }
  // Reads the table directly, so it also finds rows that the store does not list, such as locked
  // or removed pins.
  std::optional<PinnedPathRow> stored(test::AccountComputer& computer, const std::string& id) {
    return firstRow(run(computer.database()->store().select(
        computer.database()->pinnedPaths(), matching("user_id = ? AND id = ?", {SqlValue(*computer.userId()), SqlValue(id)}))));
  }
  // The user is a parameter because a signed-out computer has no current user, while that user's
  // pending rows are still there.
  std::vector<PinnedPathRow> waiting(test::AccountComputer& computer, const std::string& user) {
    return run(computer.database()->pendingCloudPinnedPaths(user));
  }
  void waitUntilSent(test::AccountComputer& computer) {
    const std::string user = *computer.userId();
    // No push in flight is also true before one starts or after one was refused, so the pending
    // rows must be gone as well.
    ASSERT_TRUE(runUntil([&] { return sync(computer)->pushesInFlight() == 0 && waiting(computer, user).empty(); }));
  }
  std::vector<Json> accountPins(test::AccountComputer& computer) { return accountRows(computer, kTable, "id.asc"); }
  static std::vector<TableSelect> pinReads(test::AccountComputer& computer) { return computer.client->selectsOf(kTable); }
  DownlinkDatasetStatus reconcile(test::AccountComputer& computer) {
    DownlinkRound round(*computer.userId(), DownlinkReason::manual, std::nullopt, [] { return true; });
    return run(sync(computer)->reconcileForRound(std::move(round)));
  }

  std::vector<std::unique_ptr<test::TempDir>> homes_;
};

TEST_F(PinnedPathsRemoteSyncTest, a_pin_reaches_the_account_sealed_and_lists_on_a_device_holding_its_hosts_key) {
  auto& a = signedInComputer("a");
  auto& b = signedInComputer("b");
  shareKey(a, b);
  const auto pin = pinHere(a);
  waitUntilSent(a);

  const auto sent = a.client->callsOf(kRpc);
  ASSERT_EQ(sent.size(), 1u);
  const Json& params = sent[0].params;
  EXPECT_EQ(params.value("p_host_id", ""), installationId(a));
  EXPECT_EQ(params.value("p_scope", ""), "project");
  EXPECT_TRUE(params.at("p_deleted_at").is_null());
  const auto account = accountPins(a);
  ASSERT_EQ(account.size(), 1u);
  for (const Json* sealed : {&params, &account[0]}) {
    EXPECT_EQ(sealed->dump().find("README"), std::string::npos) << "the backend never sees a path: " << sealed->dump();
  }

  // Forgets the selects made during sign-in, so that the page count below covers this pull alone.
  b.client->selects.clear();
  pull(b);
  ASSERT_TRUE(runUntil([&] { return listed(b).size() == 1; }));
  const auto onB = listed(b).front();
  EXPECT_EQ(onB.id, pin.id);
  EXPECT_EQ(onB.path, kPath);
  EXPECT_EQ(onB.hostId, installationId(a)) << "another device's host by its id";
  EXPECT_EQ(onB.pinRank, 1);
  EXPECT_FALSE(stored(b, pin.id)->localPendingCloudSync);
  const auto reads = pinReads(b);
  ASSERT_EQ(reads.size(), 1u) << "a page of fewer than 200 rows ends the pull";
  EXPECT_EQ(reads[0].limit, 200);
  // A push of the pulled pin could only follow the merge, so the pull and any pushes get the
  // chance to finish before calls are counted.
  runUntil([&] { return !b.downlink()->isRunning() && sync(b)->pushesInFlight() == 0; });
  EXPECT_TRUE(b.client->callsOf(kRpc).empty()) << "a pulled pin is not sent back";
}

TEST_F(PinnedPathsRemoteSyncTest, a_pin_pulled_without_its_hosts_key_stays_locked_until_the_key_arrives) {
  auto& a = signedInComputer("a");
  auto& b = signedInComputer("b");
  const auto pin = pinHere(a);
  waitUntilSent(a);

  pull(b);
  const auto locked = stored(b, pin.id);
  ASSERT_TRUE(locked.has_value()) << "stored, though this device cannot open it";
  EXPECT_EQ(locked->path, std::nullopt);
  // Lets queued work finish, or an empty list might only mean that the listing had not caught up
  // yet.
  runUntilIdle();
  EXPECT_TRUE(listed(b).empty());

  shareKey(a, b);
  // The account's row is unchanged. With the key now in the cache, a second pull opens the pin
  // that was stored locked, and its sealed meta stays the same.
  pull(b);
  ASSERT_TRUE(runUntil([&] { return listed(b).size() == 1; }));
  EXPECT_EQ(listed(b).front().path, kPath);
  EXPECT_EQ(stored(b, pin.id)->sealedMeta, locked->sealedMeta);
  EXPECT_FALSE(stored(b, pin.id)->localPendingCloudSync) << "opening a pin is no change to send";
}

TEST_F(PinnedPathsRemoteSyncTest, a_pin_changed_during_its_push_goes_up_again_and_the_first_ack_keeps_it_waiting) {
  auto& a = signedInComputer("a");
  Completer<void> first;
  // The push waits on this completer, and held completes once the push has got that far. Between
  // the two the test can act while the push is in flight.
  a.client->holdAfter.emplace(kRpc, first);
  const auto pin = pinHere(a);
  ASSERT_TRUE(runUntil([&] { return a.client->held.isCompleted(); }));
  // The edit reseals the row while the older copy is on its way. An acknowledgement matched by id
  // alone would clear the mark, and the new folder would never go up.
  run(store(a)->updateNav(pin.id, FileBrowserNavState{.dirPath = "/srv/api/docs"}));
  const Instant newest = stored(a, pin.id)->pinnedAt;

  Completer<void> second;
  // The second hold and a fresh held, since a completer completes only once, are in place before
  // the first push is released. Otherwise the follow-up push could pass before the test looks at
  // the row.
  a.client->holdAfter.emplace(kRpc, second);
  a.client->held = Completer<void>();
  first.complete();
  ASSERT_TRUE(runUntil([&] { return a.client->held.isCompleted(); }));
  EXPECT_TRUE(stored(a, pin.id)->localPendingCloudSync) << "the first acknowledgement was for the older copy";

  second.complete();
  waitUntilSent(a);
  const auto sent = a.client->callsOf(kRpc);
  ASSERT_EQ(sent.size(), 2u) << "one push at a time, and only the newest state after the first";
  EXPECT_NE(sent[0].params.value("p_sealed_meta", ""), sent[1].params.value("p_sealed_meta", ""));
  EXPECT_EQ(sent[1].params.value("p_pinned_at", ""), newest.toUtc().toIso8601());
  EXPECT_EQ(accountPins(a).at(0).value("sealed_meta", ""), stored(a, pin.id)->sealedMeta);
}

TEST_F(PinnedPathsRemoteSyncTest, signing_out_during_a_push_acknowledges_nothing) {
  auto& a = signedInComputer("a");
  // Kept from before the sign-out, because the pending rows are looked up by this user afterwards.
  const std::string user = *a.userId();
  Completer<void> release;
  a.client->holdAfter.emplace(kRpc, release);
  pinHere(a);
  ASSERT_TRUE(runUntil([&] { return a.client->held.isCompleted(); }));

  run(a.real->signOut(SignOutScope::local));
  ASSERT_TRUE(runUntil([&] { return !sync(a)->currentUserId().has_value(); }));
  // Released only after the sync has noticed the sign-out, so the answer comes back when its user
  // is no longer current and must leave the mark alone.
  release.complete();
  ASSERT_TRUE(runUntil([&] { return sync(a)->pushesInFlight() == 0; }));
  EXPECT_EQ(a.client->finished[kRpc], 1u) << "the push itself went through";
  EXPECT_EQ(waiting(a, user).size(), 1u) << "still waiting for its user";
  EXPECT_EQ(a.client->callsOf(kRpc).size(), 1u) << "nothing goes up while signed out";
}

TEST_F(PinnedPathsRemoteSyncTest, a_removal_on_the_account_merges_without_opening_its_meta) {
  auto& a = signedInComputer("a");
  auto& b = signedInComputer("b");
  shareKey(a, b);
  const auto pin = pinHere(a);
  waitUntilSent(a);
  pull(b);
  ASSERT_TRUE(runUntil([&] { return listed(b).size() == 1; }));

  // Removed by a device whose meta no key opens.
  const auto row = stored(a, pin.id).value();
  // Five seconds after the pin's own time makes the removal newer than the live row that b holds.
  const Instant later = row.pinnedAt.toUtc() + seconds(5);
  Json removal{{"p_id", pin.id},
               {"p_project_id", kProject},
               {"p_host_id", row.hostId},
               {"p_scope", "project"},
               {"p_session_kind", nullptr},
               {"p_session_id", nullptr},
               {"p_is_dir", false},
               {"p_sealed_meta", "not a sealed object"},
               {"p_sealed_key_version", row.sealedKeyVersion},
               {"p_pin_rank", row.pinRank},
               {"p_pinned_at", later.toIso8601()},
               {"p_deleted_at", later.toIso8601()}};
  // Sent straight through the client and not through a's store, so the backend receives meta that
  // a did not seal.
  run(a.real->rpc(kRpc, std::move(removal)));

  pull(b);
  ASSERT_TRUE(runUntil([&] { return listed(b).empty(); }));
  // The row itself stays on b, marked by deletedAt and holding the account's meta as it came; only
  // the listing loses the pin.
  const auto removed = stored(b, pin.id).value();
  EXPECT_TRUE(removed.deletedAt.has_value());
  EXPECT_EQ(removed.sealedMeta, "not a sealed object");
}

TEST_F(PinnedPathsRemoteSyncTest, a_round_whose_pins_cannot_go_up_fails_without_reading_the_account) {
  auto& a = signedInComputer("a");
  // Refused before the pin is made, so the pin cannot leave a and is still pending when the round
  // starts.
  a.client->refused.insert(kRpc);
  const auto pin = pinHere(a);
  a.client->selects.clear();
  // A round sends its own pins before it reads. When that fails it stops without a select on the
  // table, and the row keeps its mark for a later attempt.
  EXPECT_EQ(reconcile(a), DownlinkDatasetStatus::failed);
  EXPECT_TRUE(pinReads(a).empty());
  EXPECT_TRUE(stored(a, pin.id)->localPendingCloudSync);

  // Back in view, the waiting pin goes up without a round.
  a.client->refused.clear();
  auto visible = a.container->read(appVisibleProvider);
  // The change from hidden to visible is what sends the pin, so the value has to go to false
  // first.
  visible->setValue(false);
  visible->setValue(true);
  waitUntilSent(a);
  EXPECT_EQ(accountPins(a).size(), 1u);
  // With the refusal lifted and nothing left to send, the same round now succeeds.
  EXPECT_EQ(reconcile(a), DownlinkDatasetStatus::ok);
}

}  // namespace
}  // namespace vessa
