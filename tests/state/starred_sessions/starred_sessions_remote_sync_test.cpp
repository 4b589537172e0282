/*
 * Runs the starred-session sync of one or two devices against a local backend. A mark is written
 * to a device's database, goes up through the RPC and comes down into another device's database
 * with a pull. Tests check three places: the stored row with its pending flags, the calls and
 * selects the client recorded, and the account's own rows. Pushes run in the background, so a test
 * waits for a state with runUntil before it looks, and steers the client with `refused` and
 * `holdAfter` to fail or pause a push.
 */
#include "state/starred_sessions/starred_sessions_remote_sync.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "database/app_database.h"
#include "database/row_queries.h"
#include "state/app_core/app_visibility.h"
#include "../devices/account_devices_fixture.h"

namespace vessa {
namespace {

constexpr char kProject[] = "project-1";
// Also the key under which the client's recorded calls, refusals and holds are looked up.
constexpr char kRpc[] = "upsert_starred_session";
constexpr char kTable[] = "starred_sessions";

// Two devices of one account, each with its own database and its own sync,
// against the local backend.
class StarredSessionsRemoteSyncTest : public test::AccountComputersTest {
 protected:
  // Returns after the start-up downlink has ended, so a test that clears the recorded selects
  // afterwards counts only the reads it causes itself.
  test::AccountComputer& signedInComputer(const std::string& label) {
    auto& computer = startComputer(label, std::nullopt);
    signIn(computer);
    waitUntilFollowing(computer);
    return computer;
  }
  // A failed ASSERT leaves only this helper, not the test that called it.
  void waitUntilFollowing(test::AccountComputer& computer) {
    ASSERT_TRUE(runUntil([&] {
      // Read from the container on each check, so the wait doesn't hang on to an instance the
      // provider has since replaced.
      auto live = sync(computer);
      return live->currentUserId() == computer.userId() && live->isSubscribed() && !computer.downlink()->isRunning();
    }));
  }
  static std::shared_ptr<StarredSessionsRemoteSync> sync(test::AccountComputer& computer) {
    return computer.container->read(starredSessionsRemoteSyncProvider);
  }

  // The user's change of a mark on `computer`, as the session list writes it.
  void mark(test::AccountComputer& computer, const std::string& sessionId, SessionListRole role,
            const std::string& kind = "agent", std::optional<std::string> profile = std::nullopt) {
    // Only the "agent" kind carries an agent name; a tmux mark is stored and sent without one.
    const std::optional<std::string> agent = kind == "agent" ? std::optional<std::string>("claude") : std::nullopt;
    SessionStarTarget target{profile.value_or(*computer.userId()), kProject, kind, sessionId, "host-1", agent,
                             "/work/app", "Title " + sessionId};
    run(computer.database()->setSessionListRole(std::move(target), role));
  }
  std::optional<StarredSession> stored(test::AccountComputer& computer, const std::string& sessionId,
                                       std::optional<std::string> profile = std::nullopt) {
    const std::string owner = profile.value_or(*computer.userId());
    return firstRow(run(computer.database()->store().select(
        computer.database()->accountStarredSessions(),
        matching("profile_id = ? AND session_id = ?", {SqlValue(owner), SqlValue(sessionId)}))));
  }
  std::vector<StarredSession> waiting(test::AccountComputer& computer, const std::string& profile) {
    return run(computer.database()->pendingCloudSessionStars(profile));
  }
  // Every push has ended and nothing waits for the account.
  void waitUntilSent(test::AccountComputer& computer) {
    const std::string user = *computer.userId();
    // Both conditions are needed: before a push has begun the count is 0 as well, while the mark
    // still waits in the database.
    ASSERT_TRUE(runUntil([&] { return sync(computer)->pushesInFlight() == 0 && waiting(computer, user).empty(); }));
  }
  std::vector<Json> accountMarks(test::AccountComputer& computer) { return accountRows(computer, kTable, "session_id.asc"); }
  // Keeps the order in which the client lists its calls, which the tests rely on when they take
  // the first or last push of a session.
  static std::vector<Json> pushedParams(test::AccountComputer& computer, const std::string& sessionId) {
    std::vector<Json> found;
    for (const auto& call : computer.client->callsOf(kRpc)) {
      if (call.params.value("p_session_id", "") == sessionId) found.push_back(call.params);
    }
    return found;
  }
  static std::vector<TableSelect> markReads(test::AccountComputer& computer) { return computer.client->selectsOf(kTable); }
  // Gives the first filter on that column, or nothing if the select has none, which is how a test
  // tells a first page from a later one.
  static std::optional<std::string> filterOf(const TableSelect& select, const std::string& name) {
    for (const auto& [column, value] : select.filters) {
      if (column == name) return value;
    }
    return std::nullopt;
  }
  // Runs a single round on the sync itself and returns that dataset's own status, which a pull
  // through the whole downlink would not hand back.
  DownlinkDatasetStatus reconcile(test::AccountComputer& computer) {
    DownlinkRound round(*computer.userId(), DownlinkReason::manual, std::nullopt, [] { return true; });
    return run(sync(computer)->reconcileForRound(std::move(round)));
  }
};

TEST_F(StarredSessionsRemoteSyncTest, a_mark_made_on_one_device_is_on_the_other_after_its_pull) {
  auto& a = signedInComputer("a");
  auto& b = signedInComputer("b");
  mark(a, "s1", SessionListRole::pinned);
  mark(a, "vc-build", SessionListRole::followUp, "tmux");
  // Without this wait b could pull before the marks have reached the account.
  waitUntilSent(a);

  const auto sent = pushedParams(a, "s1");
  ASSERT_EQ(sent.size(), 1u);
  const auto pinned = stored(a, "s1").value();
  // Compares the whole object, so an additional parameter, such as a user id, would fail as well.
  // The time goes up as UTC ISO text of the stored starredAt.
  EXPECT_EQ(sent[0],
            (Json{{"p_project_id", kProject}, {"p_session_kind", "agent"}, {"p_session_id", "s1"},
                  {"p_host_id", "host-1"}, {"p_agent", "claude"}, {"p_starred", true}, {"p_list_role", "pinned"},
                  {"p_done", false}, {"p_hidden", false}, {"p_starred_at", pinned.starredAt.toUtc().toIso8601()}}))
      << "the caller is the token's user, never a parameter";

  // Drops the reads of b's start-up so that the count further down covers this pull alone.
  b.client->selects.clear();
  pull(b);
  const auto onB = stored(b, "s1").value();
  EXPECT_EQ(onB.listRole, "pinned");
  EXPECT_TRUE(onB.starred);
  EXPECT_EQ(onB.agent, std::optional<std::string>("claude"));
  EXPECT_EQ(onB.hostId, "host-1");
  EXPECT_EQ(onB.starredAt.secondsSinceEpoch(), pinned.starredAt.secondsSinceEpoch());
  EXPECT_TRUE(onB.localPendingSync) << "still to reach b's hosts";
  EXPECT_FALSE(onB.localPendingCloudSync) << "the account already has it";
  const auto tmux = stored(b, "vc-build").value();
  EXPECT_EQ(tmux.listRole, "followUp");
  EXPECT_EQ(tmux.agent, std::nullopt);

  const auto reads = markReads(b);
  ASSERT_EQ(reads.size(), 1u) << "a page of fewer than 200 rows ends the pull";
  EXPECT_EQ(filterOf(reads[0], "user_id"), "eq." + *b.userId());
  EXPECT_EQ(reads[0].limit, 200);
  // Lets b come to rest first; a check made right after the pull could pass before a wrongly
  // returned push had even started.
  runUntil([&] { return !b.downlink()->isRunning() && sync(b)->pushesInFlight() == 0; });
  EXPECT_TRUE(b.client->callsOf(kRpc).empty()) << "a pulled mark is not sent back";
}

TEST_F(StarredSessionsRemoteSyncTest, the_newer_change_wins_on_both_devices_whichever_goes_up_last) {
  auto& a = signedInComputer("a");
  auto& b = signedInComputer("b");
  mark(a, "s1", SessionListRole::starred);
  waitUntilSent(a);
  // Gives both devices the same row to start from, so what follows is a conflict over one mark and
  // not two separate inserts.
  pull(b);

  // a changes the mark while it cannot reach the account; b changes it later.
  a.client->refused.insert(kRpc);
  // The push is refused on a only, so this change stays waiting in a's database with its earlier
  // time.
  mark(a, "s1", SessionListRole::followUp);
  // Sets the two changes 5 seconds apart: a's followUp is made at T and b's pinned at T+5.
  // Although followUp reaches the account last, its time is older, so pinned has to stay.
  clock().shiftWallClock(seconds(5));
  mark(b, "s1", SessionListRole::pinned);
  waitUntilSent(b);

  a.client->refused.clear();
  // This pull is what carries a's waiting change up, and it also brings b's newer mark down to a.
  pull(a);
  pull(b);
  ASSERT_TRUE(runUntil([&] { return !a.downlink()->isRunning() && !b.downlink()->isRunning(); }));
  EXPECT_EQ(pushedParams(a, "s1").back().value("p_list_role", ""), "followUp") << "a's change went up";
  for (auto* device : {&a, &b}) {
    SCOPED_TRACE(device->label);
    const auto row = stored(*device, "s1").value();
    EXPECT_EQ(row.listRole, "pinned");
    EXPECT_FALSE(row.localPendingCloudSync);
  }
  const auto account = accountMarks(a);
  ASSERT_EQ(account.size(), 1u);
  EXPECT_EQ(account[0].value("list_role", ""), "pinned") << "the older change arriving late changes nothing";
}

TEST_F(StarredSessionsRemoteSyncTest, a_mark_changed_twice_during_its_push_goes_up_again_and_the_first_ack_keeps_it_waiting) {
  auto& a = signedInComputer("a");
  Completer<void> first;
  // Pauses the push once the backend has answered but before the device hears of it. The client
  // completes `held` when it gets there, and the push goes on when `first` is completed.
  a.client->holdAfter.emplace(kRpc, first);
  mark(a, "s1", SessionListRole::pinned);
  // The next two changes must fall inside the running push; made earlier, they could be part of
  // what it sends.
  ASSERT_TRUE(runUntil([&] { return a.client->held.isCompleted(); }));
  // This state is replaced before the next push can start, so it must never go up: only pinned and
  // followUp are expected among the sent roles.
  mark(a, "s1", SessionListRole::starred);
  mark(a, "s1", SessionListRole::followUp);
  const Instant newest = stored(a, "s1")->starredAt;

  // The first push ends; the second is held after its answer.
  Completer<void> second;
  // The new hold and a fresh `held` must be in place before `first` completes, because the second
  // push may start right after it. A completer fires once, so the old one would already count as
  // reached.
  a.client->holdAfter.emplace(kRpc, second);
  a.client->held = Completer<void>();
  first.complete();
  ASSERT_TRUE(runUntil([&] { return a.client->held.isCompleted(); }));
  const auto meanwhile = stored(a, "s1").value();
  EXPECT_TRUE(meanwhile.localPendingCloudSync) << "the first acknowledgement was for the pinned copy";
  EXPECT_EQ(meanwhile.listRole, "followUp");

  second.complete();
  waitUntilSent(a);
  const auto sent = pushedParams(a, "s1");
  ASSERT_EQ(sent.size(), 2u) << "one push at a time, and only the newest state after the first";
  EXPECT_EQ(sent[0].value("p_list_role", ""), "pinned");
  EXPECT_EQ(sent[1].value("p_list_role", ""), "followUp");
  // The second push must carry the time of the last change, not the time at which it was sent.
  EXPECT_EQ(sent[1].value("p_starred_at", ""), newest.toUtc().toIso8601());
  EXPECT_FALSE(stored(a, "s1")->localPendingCloudSync);
  EXPECT_EQ(accountMarks(a).at(0).value("list_role", ""), "followUp");
}

TEST_F(StarredSessionsRemoteSyncTest, signing_out_during_a_push_leaves_the_mark_waiting_for_its_user) {
  auto& a = signedInComputer("a");
  // Kept from before the sign-out so that the row can still be found under its owner afterwards.
  const std::string user = *a.userId();
  Completer<void> release;
  a.client->holdAfter.emplace(kRpc, release);
  mark(a, "s1", SessionListRole::pinned);
  ASSERT_TRUE(runUntil([&] { return a.client->held.isCompleted(); }));

  run(a.real->signOut(SignOutScope::local));
  // The sync must have noticed the sign-out before the push is released; otherwise the answer
  // could still be acknowledged for the signed-in user.
  ASSERT_TRUE(runUntil([&] { return !sync(a)->currentUserId().has_value(); }));
  release.complete();
  ASSERT_TRUE(runUntil([&] { return sync(a)->pushesInFlight() == 0; }));
  EXPECT_EQ(a.client->finished[kRpc], 1u) << "the push itself went through";
  EXPECT_TRUE(stored(a, "s1", user)->localPendingCloudSync) << "not acknowledged after the sign-out";
  EXPECT_EQ(a.client->callsOf(kRpc).size(), 1u) << "nothing goes up while signed out";

  signIn(a);
  waitUntilFollowing(a);
  // The mark is already in the account, but its row still counts as waiting, so it is sent once
  // more and cleared by that second answer.
  waitUntilSent(a);
  EXPECT_EQ(a.client->callsOf(kRpc).size(), 2u) << "sent again for the same user";
}

TEST_F(StarredSessionsRemoteSyncTest, a_round_whose_marks_cannot_go_up_fails_without_reading_the_account) {
  auto& a = signedInComputer("a");
  a.client->refused.insert(kRpc);
  mark(a, "s1", SessionListRole::pinned);
  a.client->selects.clear();
  // A round sends the waiting marks before it reads. With the push refused it ends there, so no
  // select on the table is recorded and the mark keeps its pending flag.
  EXPECT_EQ(reconcile(a), DownlinkDatasetStatus::failed);
  EXPECT_TRUE(markReads(a).empty());
  EXPECT_TRUE(stored(a, "s1")->localPendingCloudSync);

  // Back in view, the waiting mark goes up without a round.
  a.client->refused.clear();
  auto visible = a.container->read(appVisibleProvider);
  const std::size_t before = a.client->callsOf(kRpc).size();
  // Going through false makes the next call a real change back to visible, which is what sets the
  // waiting mark moving.
  visible->setValue(false);
  visible->setValue(true);
  waitUntilSent(a);
  EXPECT_GT(a.client->callsOf(kRpc).size(), before);
  EXPECT_EQ(accountMarks(a).size(), 1u);
  EXPECT_EQ(reconcile(a), DownlinkDatasetStatus::ok);
}

TEST_F(StarredSessionsRemoteSyncTest, a_page_of_exactly_200_marks_asks_for_the_next_page_past_its_last_key) {
  auto& a = signedInComputer("a");
  auto& b = signedInComputer("b");
  // tmux names may hold what the filter syntax itself uses.
  auto name = [](int index) { return "vc \"build\",(" + std::to_string(1000 + index) + ")'"; };
  // Exactly one full page. A page of 200 rows can't show whether more follow, so a second read is
  // expected even though it finds nothing new.
  for (int index = 0; index < 200; ++index) mark(a, name(index), SessionListRole::starred, "tmux");
  waitUntilSent(a);
  ASSERT_EQ(accountMarks(a).size(), 200u);

  b.client->selects.clear();
  EXPECT_EQ(reconcile(b), DownlinkDatasetStatus::ok);
  const auto reads = markReads(b);
  ASSERT_EQ(reads.size(), 2u);
  const auto next = filterOf(reads[1], "or");
  ASSERT_TRUE(next.has_value()) << "the second page continues after the first";
  // The last key is put in double quotes and its own quotes are escaped with a backslash, so the
  // comma and the parenthesis in the name stay part of the value and don't end the condition.
  EXPECT_NE(next->find("session_id.gt.\"vc \\\"build\\\",("), std::string::npos) << *next;
  EXPECT_EQ(run(b.database()->store().select(b.database()->accountStarredSessions(),
                                              matching("profile_id = ?", {SqlValue(*b.userId())})))
                .size(),
            200u);
}

TEST_F(StarredSessionsRemoteSyncTest, marks_of_the_signed_out_profile_never_reach_the_account) {
  auto& a = startComputer("a", std::nullopt);
  // Written under the "local" profile before anyone signs in, then changed again after the
  // sign-in, so neither moment may send it up.
  mark(a, "vc-local", SessionListRole::pinned, "tmux", "local");
  signIn(a);
  waitUntilFollowing(a);
  mark(a, "s1", SessionListRole::pinned);
  mark(a, "vc-local", SessionListRole::followUp, "tmux", "local");
  waitUntilSent(a);
  EXPECT_EQ(reconcile(a), DownlinkDatasetStatus::ok);

  for (const auto& call : a.client->callsOf(kRpc)) EXPECT_EQ(call.params.value("p_session_id", ""), "s1");
  const auto account = accountMarks(a);
  ASSERT_EQ(account.size(), 1u);
  EXPECT_EQ(account[0].value("session_id", ""), "s1");
  const auto local = stored(a, "vc-local", "local").value();
  EXPECT_EQ(local.listRole, "followUp");
  // A mark of this profile isn't flagged for the account at all, so it can't be picked up by a
  // later push either.
  EXPECT_FALSE(local.localPendingCloudSync);
}

}  // namespace
}  // namespace vessa
