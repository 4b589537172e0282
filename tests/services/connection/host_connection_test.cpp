/*
 * Drives a host connection through connecting, reconnecting, probing, takeover and disposal, first
 * with a scripted connector and links ended by hand, then over a real SSH server. The connector
 * records the time, retry context and dial token of an attempt and then fails, holds or hands out
 * a link. Tests then compare those records with the phase, epoch and retry delay that the
 * connection publishes. The clock is virtual, so back-off waits cost no real time and can be
 * checked to the exact second. A link has to stay up for kStableLinkLifetime before its drop
 * counts as a fresh outage, which dropStable() takes care of.
 */
#include "services/connection/host_connection.h"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/async/async.h"
#include "core/base/errors.h"
#include "services/connection/connection_diagnostics.h"
#include "services/connection/connection_errors.h"
#include "services/connection/dial_cancellation.h"
#include "services/ssh/ssh_handle.h"
#include "services/ssh/ssh_session_connector.h"
#include "services/ssh/ssh_session_handle.h"
#include "support/intercepting_link.h"
#include "support/log_capture.h"
#include "support/loop_test.h"
#include "support/sshd_fixture.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

// A link the test ends by hand. Its liveness answer is set per test.
class TestHandle final : public SshSessionHandle {
 public:
  explicit TestHandle(SshHandleKind kind) : kind_(kind) {}

  SshHandleKind kind() const override { return kind_; }
  Future<void> done() const override { return ended_.future(); }
  // Closing also fails a probe that is still hanging, so the coroutine suspended in answerProbe()
  // resumes instead of waiting on. The count goes up before ended_ completes, so code that reacts
  // to done() already sees isClosed() as true. The try variants allow a second close, or a close
  // after drop(): the first outcome of done() stands.
  void close() override {
    ++closeCount;
    if (hang) hang->tryCompleteError(std::make_exception_ptr(SshTransportClosedError("Connection closed")));
    ended_.tryComplete();
  }
  // The server or the network ended the link.
  void drop(std::string why) { ended_.tryCompleteError(std::make_exception_ptr(SshSocketError(std::move(why)))); }
  bool ended() const { return ended_.isCompleted(); }

  // The command is recorded before the answer, so a probe that fails or hangs shows up in commands
  // too.
  Task<std::string> run(std::string command) override {
    commands.push_back(command);
    co_await answerProbe();
    co_return "";
  }
  // Counted before the answer, like run(). The timeout turns a hanging answer into a failure once
  // limit has passed, which is how a silent link ends its probe.
  Task<void> ping(Duration limit) override {
    ++pings;
    co_await withTimeout(answerProbe(), limit, "SSH ping");
  }

  // These are plain functions and not coroutines, so the error is thrown at the call itself, not
  // at the await. A connection that began to use one of them would fail its test.
  Task<RunWithInputResult> runWithInput(std::string, std::string) override { throw unsupported(); }
  Task<std::shared_ptr<ExecStream>> openExecStream(std::string) override { throw unsupported(); }
  Task<std::shared_ptr<TerminalChannel>> openPtyExec(std::string, TerminalSize) override { throw unsupported(); }
  Task<std::shared_ptr<UploadSink>> openUploadSink(std::string) override { throw unsupported(); }
  Task<std::shared_ptr<ForwardChannel>> forward(std::string, int) override { throw unsupported(); }
  Task<std::shared_ptr<DuplexExecSession>> openDuplexExec(std::string) override { throw unsupported(); }
  Task<std::shared_ptr<ExecStream>> openRecoverableReadStream(std::string) override { throw unsupported(); }
  std::function<void()> retainActiveStream() override {
    return [] {};
  }
  int activeStreams() const override { return 0; }
  bool isClosing() const override { return false; }
  // Follows close() alone: a link ended by drop() still answers false until the connection closes
  // it.
  bool isClosed() const override { return closeCount > 0; }

  // How the next probes answer: a failure, or no answer at all.
  std::exception_ptr probeError;
  bool probeHangs = false;
  int pings = 0;
  int closeCount = 0;
  std::vector<std::string> commands;

 private:
  static UnsupportedError unsupported() { return UnsupportedError("not used by the connection"); }
  // A hanging probe waits on a fresh completer that close() completes with an error, so it ends by
  // throwing and does not get as far as probeError. With neither field set the probe returns at
  // once, as a live link would.
  Task<void> answerProbe() {
    if (probeHangs) {
      hang.emplace();
      co_await hang->future();
    }
    if (probeError) std::rethrow_exception(probeError);
  }

  SshHandleKind kind_;
  Completer<void> ended_;
  std::optional<Completer<void>> hang;
};

// Hands out TestHandles; fails the attempts the test asks to fail.
class TestConnector final : public SshConnector {
 public:
  // What one connect() call saw at its start. The context and the token are read before the first
  // await.
  struct Attempt {
    MonoTime at;
    std::optional<ConnectionRetryContext> context;
    bool hadDialToken = false;
  };

  // The order decides what a test gets. The attempt is recorded, then a hold is waited out, then
  // one queued failure is used up, then failAlways applies, and a link is made only if none of
  // these threw. A held attempt can therefore still fail after its release.
  Task<std::shared_ptr<SshHandle>> connect(HostConfig host, std::string credential) override {
    EXPECT_EQ(host.id, "host-1");
    EXPECT_EQ(credential, "secret");
    auto& clock = EventLoop::current().clock();
    attempts.push_back(Attempt{clock.monotonicNow(), ConnectionRetryContext::current(),
                               SshDialCancellation::current().has_value()});
    if (holdNext) {
      // Taken out before the await, so the hold covers this one attempt and the next connect()
      // runs straight through.
      auto held = std::exchange(holdNext, std::nullopt);
      if (auto token = SshDialCancellation::current()) {
        // Letting the returned remover go does not unregister the callback, so a cancel during the
        // hold is still counted. The hold itself ignores the cancel, which lets a test deliver a
        // link after its dial was cancelled.
        auto release = token->onCancel([this] { ++dialsCancelled; });
      }
      co_await held->future();
    }
    if (!failures.empty()) {
      auto error = failures.front();
      failures.pop_front();
      std::rethrow_exception(error);
    }
    if (failAlways) std::rethrow_exception(failAlways);
    auto handle = std::make_shared<TestHandle>(kind);
    handles.push_back(handle);
    co_return handle;
  }

  // One entry is used up per attempt: after failNext(5, error) the sixth attempt gets a link,
  // unless failAlways is set.
  void failNext(int count, std::exception_ptr error) {
    for (int i = 0; i < count; ++i) failures.push_back(error);
  }
  // Times between the starts of neighbouring attempts, so n attempts give n - 1 gaps: starts at 0,
  // 1 and 3 s give 1 s and 2 s.
  std::vector<Duration> gaps() const {
    std::vector<Duration> gaps;
    for (std::size_t i = 1; i < attempts.size(); ++i) gaps.push_back(attempts[i].at - attempts[i - 1].at);
    return gaps;
  }
  std::shared_ptr<TestHandle> last() const { return handles.empty() ? nullptr : handles.back(); }

  SshHandleKind kind = SshHandleKind::session;
  std::deque<std::exception_ptr> failures;
  std::exception_ptr failAlways;
  // The next connect waits for this before it answers.
  std::optional<Completer<void>> holdNext;
  // Counts cancels of held dials, since the callback is registered only there.
  int dialsCancelled = 0;
  std::vector<Attempt> attempts;
  std::vector<std::shared_ptr<TestHandle>> handles;
};

// A socket error, the usual network failure here: a probe takes it for a dead link and the client
// events report it as "transport".
std::exception_ptr refused() { return std::make_exception_ptr(SshSocketError("Connection refused")); }

struct ClientEvent {
  std::string name;
  Json props;
};

class HostConnectionTest : public test::LoopTest {
 protected:
  // The connection is built but not started, so a test can queue failures or a hold before the
  // first attempt.
  HostConnectionTest() {
    HostConfig config;
    config.id = "host-1";
    config.name = "Build box";
    config.address = "127.0.0.1";
    connection = std::make_unique<HostConnection>(
        channel, connector, &diagnostics, config,
        [this](std::string name, Json props) { events.push_back(ClientEvent{std::move(name), std::move(props)}); },
        "secret");
    // Registered before any start, so phases begins with the first change and does not list the
    // initial idle.
    phaseLog = connection->state().addListener([this] { phases.push_back(connection->currentState().phase); });
  }
  // Draining the loop after dispose() lets cancelled tasks finish while the connector, the event
  // list and the diagnostics still exist.
  ~HostConnectionTest() override {
    connection->dispose();
    runUntilIdle();
  }

  // A failed ASSERT returns from this helper only, so the calling test would still go on to its
  // next line.
  void connectFirst() {
    connection->start();
    ASSERT_TRUE(runUntil([&] { return connection->currentState().phase == ConnPhase::connected; }));
  }
  bool reachPhase(ConnPhase phase) {
    return runUntil([&] { return connection->currentState().phase == phase; });
  }
  // The link was up long enough to count as stable, then it ended.
  void dropStable(const std::string& why) {
    // Without this wait the drop would count as a link that died young, and the next attempt would
    // back off instead of starting at once.
    advance(kStableLinkLifetime);
    connector->last()->drop(why);
  }
  std::vector<std::string> eventNames() const {
    std::vector<std::string> names;
    for (const auto& event : events) names.push_back(event.name);
    return names;
  }

  test::LogCapture quiet;
  std::shared_ptr<ChannelNotifier> channel = std::make_shared<ChannelNotifier>(ConnectionChannel::lan);
  std::shared_ptr<TestConnector> connector = std::make_shared<TestConnector>();
  ConnectionDiagnostics diagnostics;
  std::vector<ClientEvent> events;
  std::vector<ConnPhase> phases;
  // Declared after the diagnostics, events and phases that it or its listener writes to, so it is
  // destroyed before them.
  std::unique_ptr<HostConnection> connection;
  ListenerRegistration phaseLog;
};

// ---- connect loop

TEST_F(HostConnectionTest, first_connect_installs_the_handle_with_epoch_one) {
  EXPECT_EQ(connection->currentState().phase, ConnPhase::idle);
  connectFirst();
  EXPECT_EQ(phases, (std::vector<ConnPhase>{ConnPhase::connecting, ConnPhase::connected}));
  EXPECT_EQ(connection->currentHandle(), connector->last());
  // The epoch counts installed links: 1 for the first, 2 after a reconnect or a takeover. A failed
  // attempt does not raise it.
  EXPECT_EQ(connection->handleEpoch(), 1u);
  EXPECT_EQ(connection->currentState().handleEpoch, 1u);
  ASSERT_EQ(connector->attempts.size(), 1u);
  EXPECT_TRUE(connector->attempts[0].hadDialToken);
  ASSERT_TRUE(connector->attempts[0].context.has_value());
  EXPECT_EQ(connector->attempts[0].context->source, "user");
  EXPECT_TRUE(connector->attempts[0].context->newSeries);
  // A first connect that succeeds is no outage, so nothing is reported.
  EXPECT_TRUE(events.empty());
  // A second start does not start a second loop.
  connection->start();
  runUntilIdle();
  EXPECT_EQ(connector->attempts.size(), 1u);
}

TEST_F(HostConnectionTest, a_dropped_link_reconnects_at_once_then_backs_off_doubling_and_reports_the_outage_once) {
  connectFirst();
  auto first = connector->last();
  // The four attempts after the drop fail and the fifth brings the link back, so six attempts are
  // recorded with the first connect.
  connector->failNext(4, refused());
  dropStable("Connection reset by peer");
  const auto droppedAt = now();

  std::vector<std::optional<Duration>> waits;
  auto waitLog = connection->state().addListener([&] {
    // Adds an entry on each state change that carries a delay, so a wait published twice would
    // show up as a duplicate in waits.
    if (connection->currentState().nextRetryIn) waits.push_back(connection->currentState().nextRetryIn);
  });
  ASSERT_TRUE(runUntil([&] { return connection->handleEpoch() == 2; }));

  EXPECT_EQ(connector->attempts[1].at, droppedAt);
  // The first gap is the lifetime of the link, as the reconnect starts at the very moment of the
  // drop. The others are the waits after the four failures, doubling from 1 s.
  EXPECT_EQ(connector->gaps(), (std::vector<Duration>{kStableLinkLifetime, seconds(1), seconds(2), seconds(4), seconds(8)}));
  EXPECT_EQ(waits, (std::vector<std::optional<Duration>>{seconds(1), seconds(2), seconds(4), seconds(8)}));
  EXPECT_EQ(connection->currentState().phase, ConnPhase::connected);
  EXPECT_EQ(connection->currentState().handleEpoch, 2u);
  EXPECT_EQ(connection->currentHandle(), connector->last());
  EXPECT_NE(connector->last(), first);
  // Four attempts failed, yet one failure event goes out, at the first of them, and the recovery
  // event closes the outage.
  ASSERT_EQ(eventNames(), (std::vector<std::string>{"host_connect_failed", "host_connect_recovered"}));
  EXPECT_EQ(events[0].props["attempt"], 1);
  EXPECT_EQ(events[0].props["error_kind"], "transport");
  EXPECT_EQ(events[0].props["channel"], "lan");
  EXPECT_EQ(events[1].props["attempts"], 4);
  // The waits add up to 1 + 2 + 4 + 8 = 15 s from the drop to the new link, as the dials
  // themselves take no virtual time. The attempts value of 4 counts the failures and leaves out
  // the dial that succeeded.
  EXPECT_EQ(events[1].props["outage_ms"], 15000);
}

TEST_F(HostConnectionTest, the_state_while_reconnecting_carries_the_attempt_the_reason_and_the_disconnect_reason) {
  connectFirst();
  connector->failNext(2, refused());
  dropStable("Broken pipe");
  // The attempt right after the drop and the one 1 s later have failed, so the loop now sits in
  // its 2 s wait.
  ASSERT_TRUE(runUntil([&] { return connection->currentState().attempt == 2; }));
  const auto& state = connection->currentState();
  EXPECT_EQ(state.phase, ConnPhase::reconnecting);
  EXPECT_EQ(state.nextRetryIn, seconds(2));
  EXPECT_EQ(state.reason, "Connection refused");
  // The two reasons are kept apart: reason follows the latest failed attempt, while
  // disconnectReason still tells why the link ended.
  EXPECT_EQ(state.disconnectReason, "Broken pipe");
  // The epoch stays at that of the lost link although there is no current handle, so an epoch
  // alone does not show that a link is up.
  EXPECT_EQ(state.handleEpoch, 1u);
  EXPECT_EQ(connection->currentHandle(), nullptr);
}

TEST_F(HostConnectionTest, a_loop_that_never_connects_gives_up_after_the_limit_with_delays_capped_at_the_ceiling) {
  connector->failAlways = refused();
  connection->start();
  ASSERT_TRUE(reachPhase(ConnPhase::gaveUp));
  EXPECT_EQ(connector->attempts.size(), static_cast<std::size_t>(kReconnectGiveUpAttempts));
  const auto gaps = connector->gaps();
  // The very first attempt fails too, so the back-off begins right after it. Entry i is 2^i
  // seconds until the ceiling applies: gaps[4] is 2^4 = 16 s, and gaps[5] is the ceiling.
  EXPECT_EQ(gaps.front(), kReconnectBaseDelay);
  EXPECT_EQ(gaps[4], seconds(16));
  EXPECT_EQ(gaps[5], kReconnectMaxDelay);
  EXPECT_EQ(gaps.back(), kReconnectMaxDelay);
  EXPECT_EQ(connection->currentState().attempt, kReconnectGiveUpAttempts);
  EXPECT_EQ(connection->currentState().nextRetryIn, std::nullopt);
  // Attempts are indexed from zero, so this one follows kReconnectLongRunAttempts failures and is
  // the first marked as a long run; the one before it is not yet.
  EXPECT_TRUE(connector->attempts[kReconnectLongRunAttempts].context->longRun);
  EXPECT_FALSE(connector->attempts[kReconnectLongRunAttempts - 1].context->longRun);
  // A host that was never up has no outage to report.
  EXPECT_TRUE(events.empty());

  // Given up means no more attempts, however long.
  advance(hours(2));
  EXPECT_EQ(connector->attempts.size(), static_cast<std::size_t>(kReconnectGiveUpAttempts));
}

TEST_F(HostConnectionTest, retry_now_restarts_a_loop_that_gave_up_as_a_new_series) {
  connector->failAlways = refused();
  connection->start();
  ASSERT_TRUE(reachPhase(ConnPhase::gaveUp));
  // From here a dial succeeds, so a single further attempt is enough to connect.
  connector->failAlways = nullptr;
  const auto before = connector->attempts.size();

  connection->retryNow();
  // Synchronously no longer given up, so a waiter asking now waits.
  EXPECT_EQ(connection->currentState().phase, ConnPhase::connecting);
  const auto askedAt = now();
  ASSERT_TRUE(reachPhase(ConnPhase::connected));
  // No virtual time passed, so the restarted loop dialled without any back-off.
  EXPECT_EQ(now(), askedAt);
  ASSERT_EQ(connector->attempts.size(), before + 1);
  const auto& context = *connector->attempts.back().context;
  EXPECT_EQ(context.source, "user");
  // A new series starts its count afresh, which is why longRun is off again even though the loop
  // had gone past the long-run mark.
  EXPECT_TRUE(context.newSeries);
  EXPECT_FALSE(context.longRun);
}

TEST_F(HostConnectionTest, retry_now_wakes_a_back_off_wait_and_names_its_source_in_the_attempt) {
  // Each of these sources cuts the wait short. They differ in what the attempt carries: a demand
  // is booked as an ordinary back-off attempt, and of the four only the user opens a new series.
  struct Case {
    const char* source;
    const char* reported;
    bool newSeries;
  };
  const std::vector<Case> cases = {
      {"user", "user", true},
      {"demand", "backoff", false},
      {"network", "network", false},
      {"foreground", "foreground", false},
  };
  connectFirst();
  std::uint64_t epoch = 1;
  for (const auto& c : cases) {
    // Five failures leave the loop in a 16 s wait.
    connector->failNext(5, refused());
    dropStable("gone");
    // The immediate attempt fails, then those after waits of 1, 2, 4 and 8 s. That uses up all
    // five failures, so the attempt that the nudge brings on will succeed.
    ASSERT_TRUE(runUntil([&] { return connection->currentState().nextRetryIn == seconds(16); })) << c.source;
    const auto wokenAt = now();
    connection->retryNow(c.source, std::string("key"));
    ASSERT_TRUE(runUntil([&] { return connection->handleEpoch() == epoch + 1; })) << c.source;
    // The attempt starts at the moment of the nudge, so the 16 s were cut short and not waited
    // out.
    EXPECT_EQ(connector->attempts.back().at, wokenAt) << c.source;
    EXPECT_EQ(connector->attempts.back().context->source, c.reported) << c.source;
    EXPECT_EQ(connector->attempts.back().context->newSeries, c.newSeries) << c.source;
    ++epoch;
  }
}

TEST_F(HostConnectionTest, a_nudge_during_an_attempt_skips_the_back_off_after_it_unless_it_is_a_demand) {
  struct Case {
    const char* source;
    Duration gap;  // from the failed attempt's end to the next attempt
    const char* reported;
  };
  const std::vector<Case> cases = {
      {"user", Duration::zero(), "user"},
      {"host_online", Duration::zero(), "host_online"},
      // A demand can come from any reader: the 1 s back-off stands.
      {"demand", seconds(1), "backoff"},
  };
  connectFirst();
  std::uint64_t epoch = 1;
  for (const auto& c : cases) {
    connector->failNext(1, refused());
    connector->holdNext.emplace();
    // A copy, because connect() empties holdNext when it takes the hold. Completing the copy
    // completes the same future.
    auto release = *connector->holdNext;
    const auto before = connector->attempts.size();
    dropStable("gone");
    ASSERT_TRUE(runUntil([&] { return connector->attempts.size() == before + 1; })) << c.source;
    connection->retryNow(c.source, std::string("key"));
    // Time passes while the dial is still held. The gap below is measured from the failure and not
    // from the start of the attempt, so these 2 s must not count towards the back-off.
    advance(seconds(2));
    const auto failedAt = now();
    release.complete();
    ASSERT_TRUE(runUntil([&] { return connection->handleEpoch() == epoch + 1; })) << c.source;
    // One attempt that was held and then failed, and one that connected.
    ASSERT_EQ(connector->attempts.size(), before + 2) << c.source;
    EXPECT_EQ(connector->attempts.back().at - failedAt, c.gap) << c.source;
    EXPECT_EQ(connector->attempts.back().context->source, c.reported) << c.source;
    ++epoch;
  }

  // A nudge taken by an attempt that connected does not outlive it.
  connector->holdNext.emplace();
  auto release = *connector->holdNext;
  const auto before = connector->attempts.size();
  dropStable("gone");
  ASSERT_TRUE(runUntil([&] { return connector->attempts.size() == before + 1; }));
  connection->retryNow();
  release.complete();
  ASSERT_TRUE(runUntil([&] { return connection->handleEpoch() == epoch + 1; }));
  connector->failNext(5, refused());
  dropStable("gone");
  // Reaching the 16 s wait takes five failures counted in a row, so no leftover nudge restarted
  // the count on the way.
  ASSERT_TRUE(runUntil([&] { return connection->currentState().nextRetryIn == seconds(16); }));
}

TEST_F(HostConnectionTest, retry_now_is_ignored_before_start_while_connected_and_after_dispose) {
  connection->retryNow();
  runUntilIdle();
  EXPECT_TRUE(connector->attempts.empty());
  EXPECT_EQ(connection->currentState().phase, ConnPhase::idle);

  connectFirst();
  connection->retryNow();
  runUntilIdle();
  // A nudge while connected must not dial a second link beside the live one.
  EXPECT_EQ(connector->attempts.size(), 1u);

  connector->failAlways = refused();
  connector->last()->drop("gone");
  ASSERT_TRUE(runUntil([&] { return connection->currentState().nextRetryIn.has_value(); }));
  const auto attempts = connector->attempts.size();
  // Disposed in the middle of a back-off wait. A retry timer left running would show up as an
  // extra attempt during the ten minutes below.
  connection->dispose();
  connection->retryNow();
  advance(minutes(10));
  EXPECT_EQ(connector->attempts.size(), attempts);
}

TEST_F(HostConnectionTest, a_policy_refusal_blocks_nudges_until_the_cool_down_passes) {
  connector->failNext(1, std::make_exception_ptr(PolicyDisconnectError(4405, "relay", std::nullopt, std::nullopt)));
  connection->start();
  ASSERT_TRUE(reachPhase(ConnPhase::policyBlocked));
  const auto blockedAt = now();
  // The blocked state publishes the whole cool-down as its retry delay, so a listener can tell
  // when the next attempt is due.
  EXPECT_EQ(connection->currentState().nextRetryIn, kPolicyCooldown);

  connection->retryNow();
  // Waiting does not get round the block either: the answer is false, and still just the one
  // refused attempt has been made.
  EXPECT_FALSE(run(connection->waitConnected(seconds(10))));
  EXPECT_EQ(connector->attempts.size(), 1u);

  ASSERT_TRUE(reachPhase(ConnPhase::connected));
  // Measured from the moment of the block, so the nudge and the waiter neither shortened the
  // cool-down nor started it again.
  EXPECT_EQ(connector->attempts.back().at - blockedAt, kPolicyCooldown);
  EXPECT_EQ(connector->attempts.back().context->source, "policy_cooldown");
}

TEST_F(HostConnectionTest, links_that_die_right_after_connecting_back_off_until_one_stays_up) {
  int flapsLeft = 3;
  // Drops the link from inside the very state change that announces it, so it ends with no
  // lifetime at all. The connection has to cope with a link that dies while its listeners are
  // still being told about it.
  auto flapper = connection->state().addListener([&] {
    if (connection->currentState().phase == ConnPhase::connected && flapsLeft > 0) {
      --flapsLeft;
      connector->last()->drop("closed by server");
    }
  });
  connection->start();
  // Epochs 1 to 3 are the links that died at once, and the fourth stays up.
  ASSERT_TRUE(runUntil([&] { return connection->handleEpoch() == 4; }));
  // Each dial succeeded, yet the waits double. Connecting does not reset the count by itself, or a
  // server that accepts and then closes would be dialled without pause.
  EXPECT_EQ(connector->gaps(), (std::vector<Duration>{seconds(1), seconds(2), seconds(4)}));

  // One that stayed up resets the count: its drop reconnects at once.
  dropStable("gone");
  const auto droppedAt = now();
  ASSERT_TRUE(runUntil([&] { return connection->handleEpoch() == 5; }));
  EXPECT_EQ(connector->attempts.back().at, droppedAt);
}

// ---- waiting for the connection

TEST_F(HostConnectionTest, wait_connected_answers_at_once_when_settled_and_otherwise_at_connect_or_limit) {
  // Connected: true without time passing.
  connectFirst();
  auto start = now();
  EXPECT_TRUE(run(connection->waitConnected(seconds(5))));
  EXPECT_EQ(now(), start);

  // Reconnecting and back within the limit: true when it comes back.
  connector->failNext(1, refused());
  dropStable("gone");
  // Lets the immediate attempt fail first, so the wait below starts together with the 1 s back-off
  // and ends with it.
  runUntilIdle();
  start = now();
  EXPECT_TRUE(run(connection->waitConnected(seconds(5))));
  EXPECT_EQ(now() - start, kReconnectBaseDelay);

  // Still down at the limit: false at the limit.
  connector->failNext(6, refused());
  dropStable("gone");
  // After the drop, attempts fail at 0, 1 and 3 s and the next is due at 7 s, so the 5 s limit
  // falls inside the 4 s wait.
  runUntilIdle();
  start = now();
  EXPECT_FALSE(run(connection->waitConnected(seconds(5))));
  EXPECT_EQ(now() - start, seconds(5));

  // Gave up: false at once.
  connector->failAlways = refused();
  ASSERT_TRUE(reachPhase(ConnPhase::gaveUp));
  start = now();
  EXPECT_FALSE(run(connection->waitConnected(seconds(5))));
  EXPECT_EQ(now(), start);
}

TEST_F(HostConnectionTest, ready_handle_returns_the_live_handle_at_once) {
  connectFirst();
  const auto start = now();
  EXPECT_EQ(run(connection->readyHandle()), connector->last());
  EXPECT_EQ(now(), start);
  // Nobody asked for a liveness check, so nothing is sent over the link, neither a command nor a
  // ping.
  EXPECT_TRUE(connector->last()->commands.empty());
  EXPECT_EQ(connector->last()->pings, 0);
}

TEST_F(HostConnectionTest, ready_handle_asks_a_reconnecting_connection_to_retry_on_demand) {
  connectFirst();
  connector->failNext(5, refused());
  dropStable("gone");
  // All five failures are used up once the 16 s wait shows, so the attempt made on demand
  // connects.
  ASSERT_TRUE(runUntil([&] { return connection->currentState().nextRetryIn == seconds(16); }));
  const auto askedAt = now();
  auto handle = run(connection->readyHandle());
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle, connector->last());
  EXPECT_EQ(now(), askedAt);
  // The demand did wake the wait, but the attempt is booked as "backoff", just as for
  // retryNow("demand").
  EXPECT_EQ(connector->attempts.back().context->source, "backoff");
}

TEST_F(HostConnectionTest, ready_handle_gives_none_when_the_connection_is_still_down_at_the_timeout) {
  connector->failAlways = refused();
  connection->start();
  ASSERT_TRUE(reachPhase(ConnPhase::gaveUp));
  const auto askedAt = now();
  // The demand restarts the loop, which keeps failing.
  EXPECT_EQ(run(connection->readyHandle(seconds(12))), nullptr);
  EXPECT_EQ(now() - askedAt, seconds(12));
  EXPECT_GT(connector->attempts.size(), static_cast<std::size_t>(kReconnectGiveUpAttempts));
  // This index is the first attempt after the loop gave up, and it starts at the moment of the
  // call. In contrast to waitConnected(), readyHandle() sets a loop that gave up going again.
  EXPECT_EQ(connector->attempts[kReconnectGiveUpAttempts].at, askedAt);
}

TEST_F(HostConnectionTest, ready_handle_with_liveness_check_waits_for_a_new_link_when_the_probe_finds_it_dead) {
  connectFirst();
  auto dead = connector->last();
  dead->probeError = std::make_exception_ptr(SshSocketError("Broken pipe"));
  auto handle = run(connection->readyHandle(kReadyHandleTimeout, true));
  // The probe closes the dead link itself, and readyHandle() then stays waiting until the
  // replacement is installed.
  EXPECT_EQ(dead->closeCount, 1);
  ASSERT_NE(handle, nullptr);
  EXPECT_NE(handle, dead);
  EXPECT_EQ(connection->handleEpoch(), 2u);

  // A live one passes the probe and is returned as it is.
  EXPECT_EQ(run(connection->readyHandle(kReadyHandleTimeout, true)), handle);
  // A session link is probed with one ping. It passed, so the same handle comes back and no new
  // link is made.
  EXPECT_EQ(connector->last()->pings, 1);
}

// ---- liveness

TEST_F(HostConnectionTest, probe_closes_the_link_only_on_errors_that_suggest_a_dead_link) {
  struct Case {
    const char* name;
    std::exception_ptr error;
    bool hangs;
    bool dead;
  };
  // The type of the error decides, not its text: two rows carry "Transport is closed" and only the
  // transport error counts as dead. A refused channel is itself an answer from the server, so that
  // link is alive.
  const std::vector<Case> cases = {
      {"socket error", refused(), false, true},
      {"transport closed", std::make_exception_ptr(SshTransportClosedError("Transport is closed")), false, true},
      {"state error with the same text", std::make_exception_ptr(SshStateError("Transport is closed")), false, false},
      {"no answer within 8 s", nullptr, true, true},
      {"answered", nullptr, false, false},
      {"channel refused", std::make_exception_ptr(SshChannelError("open failed")), false, false},
      {"other state error", std::make_exception_ptr(SshStateError("Channel not open")), false, false},
  };
  connectFirst();
  for (const auto& c : cases) {
    auto probed = connector->last();
    probed->probeError = c.error;
    probed->probeHangs = c.hangs;
    const auto epoch = connection->handleEpoch();
    const auto start = now();
    // The result is true for a dead link and false for a live one.
    EXPECT_EQ(run(connection->probeLiveness()), c.dead) << c.name;
    // A silent link costs the whole probe limit, while an error or an answer settles the probe
    // with no virtual time passing.
    EXPECT_EQ(now() - start, c.hangs ? kLivenessProbeLimit : Duration::zero()) << c.name;
    EXPECT_EQ(probed->closeCount, c.dead ? 1 : 0) << c.name;
    if (c.dead) {
      // The next row needs a live link, so the replacement has to be installed first.
      ASSERT_TRUE(runUntil([&] { return connection->handleEpoch() == epoch + 1; })) << c.name;
    } else {
      probed->probeError = nullptr;
      EXPECT_EQ(connection->currentHandle(), probed) << c.name;
    }
  }
}

TEST_F(HostConnectionTest, probe_uses_the_true_command_on_a_plain_handle_and_skips_the_local_one) {
  // A handle that is not an SSH session: only run() is there for the probe.
  class PlainHandle final : public SshHandle {
   public:
    explicit PlainHandle(std::shared_ptr<TestHandle> inner) : inner_(std::move(inner)) {}
    SshHandleKind kind() const override { return SshHandleKind::session; }
    Future<void> done() const override { return inner_->done(); }
    void close() override { inner_->close(); }
    Task<std::string> run(std::string command) override { return inner_->run(std::move(command)); }
    Task<RunWithInputResult> runWithInput(std::string a, std::string b) override { return inner_->runWithInput(a, b); }
    Task<std::shared_ptr<ExecStream>> openExecStream(std::string c) override { return inner_->openExecStream(c); }
    Task<std::shared_ptr<TerminalChannel>> openPtyExec(std::string c, TerminalSize s) override {
      return inner_->openPtyExec(c, s);
    }
    Task<std::shared_ptr<UploadSink>> openUploadSink(std::string c) override { return inner_->openUploadSink(c); }
    Task<std::shared_ptr<ForwardChannel>> forward(std::string h, int p) override { return inner_->forward(h, p); }

   private:
    std::shared_ptr<TestHandle> inner_;
  };
  struct Case {
    const char* name;
    // Kind and type vary separately: the wrapped row is of kind session but is no
    // SshSessionHandle, so it has no ping() and the probe has to run a command.
    SshHandleKind kind;
    bool wrapped;
    std::vector<std::string> commands;
    int pings;
  };
  const std::vector<Case> cases = {
      {"SSH session pings", SshHandleKind::session, false, {}, 1},
      {"plain handle runs true", SshHandleKind::session, true, {"true"}, 0},
      {"local handle is not probed", SshHandleKind::local, false, {}, 0},
  };
  for (const auto& c : cases) {
    auto inner = std::make_shared<TestHandle>(c.kind);
    // Any probe sent would now find the link dead, so a false answer for the local handle shows
    // that it was not probed.
    inner->probeError = refused();
    std::shared_ptr<SshHandle> given = inner;
    if (c.wrapped) given = std::make_shared<PlainHandle>(inner);
    // The channel, the diagnostics and the event callback are null here, so the connection has to
    // work without them.
    HostConnection probed(nullptr, std::make_shared<test::OneLinkConnector>(given), nullptr, HostConfig{}, nullptr, "");
    probed.start();
    ASSERT_TRUE(runUntil([&] { return probed.currentState().phase == ConnPhase::connected; })) << c.name;
    const bool dead = run(probed.probeLiveness());
    EXPECT_EQ(dead, c.kind != SshHandleKind::local) << c.name;
    EXPECT_EQ(inner->commands, c.commands) << c.name;
    EXPECT_EQ(inner->pings, c.pings) << c.name;
    // The connection is a local of this round, so its tasks are ended and drained before it goes
    // out of scope.
    probed.dispose();
    runUntilIdle();
  }
}

TEST_F(HostConnectionTest, keepalive_pings_a_connected_session_and_reconnects_when_the_ping_finds_it_dead) {
  connectFirst();
  auto first = connector->last();
  advance(kKeepaliveInterval * 3);
  EXPECT_EQ(first->pings, 3);
  first->probeHangs = true;
  // The fourth ping goes out after one interval, gets no answer and fails a full probe limit
  // later, which closes the link.
  advance(kKeepaliveInterval + kLivenessProbeLimit);
  EXPECT_EQ(first->closeCount, 1);
  ASSERT_TRUE(runUntil([&] { return connection->handleEpoch() == 2; }));
  // The old link's keepalive stopped with it.
  advance(kKeepaliveInterval);
  // Three answered pings and the one that hung. A fifth would mean that the keepalive had outlived
  // its link.
  EXPECT_EQ(first->pings, 4);
  EXPECT_EQ(connector->last()->pings, 1);
}

// ---- dispose

TEST_F(HostConnectionTest, dispose_completes_waiters_closes_the_link_and_a_second_call_does_nothing) {
  connectFirst();
  auto link = connector->last();
  // Keeps the connection down, so both waiters below really have to wait.
  connector->failAlways = refused();
  link->drop("gone");
  runUntilIdle();
  auto waiting = connection->waitConnected(hours(1)).start();
  auto ready = connection->readyHandle(hours(1)).start();
  runUntilIdle();
  // Still pending just before dispose(), and no time passes afterwards, so it must be the disposal
  // that completes the waiters and not their one hour limit.
  EXPECT_FALSE(waiting.isCompleted());

  connection->dispose();
  connection->dispose();
  runUntilIdle();
  ASSERT_TRUE(waiting.isCompleted());
  EXPECT_FALSE(waiting.value());
  ASSERT_TRUE(ready.isCompleted());
  EXPECT_EQ(ready.value(), nullptr);
  EXPECT_TRUE(connection->isDisposed());
  const auto attempts = connector->attempts.size();
  // Long enough to fire a retry timer that was left behind.
  advance(hours(1));
  EXPECT_EQ(connector->attempts.size(), attempts);
  // After disposal both calls still answer, with no handle and with false, so a late caller is not
  // left waiting.
  EXPECT_EQ(run(connection->readyHandle()), nullptr);
  EXPECT_FALSE(run(connection->waitConnected(seconds(1))));
}

TEST_F(HostConnectionTest, dispose_closes_the_current_link_once) {
  connectFirst();
  auto link = connector->last();
  connection->dispose();
  connection->dispose();
  runUntilIdle();
  EXPECT_EQ(link->closeCount, 1);
  EXPECT_EQ(connection->currentHandle(), nullptr);
  EXPECT_EQ(connector->attempts.size(), 1u);
}

TEST_F(HostConnectionTest, disposed_by_a_listener_of_the_connected_state_it_leaves_no_timer_running) {
  // Disposes from inside the connection's own state change, when the link has just been installed
  // and connected is being announced.
  auto disposer = connection->state().addListener([&] {
    if (connection->currentState().phase == ConnPhase::connected) connection->dispose();
  });
  connection->start();
  runUntilIdle();
  ASSERT_EQ(connector->handles.size(), 1u);
  EXPECT_EQ(connector->last()->closeCount, 1);
  // Work that goes on after the state change, such as starting the keepalive, has to notice the
  // disposal, or its timer would still be pending here.
  EXPECT_EQ(clock().pendingTimers(), 0u);
}

TEST_F(HostConnectionTest, dispose_during_a_dial_cancels_it_and_closes_a_link_that_arrives_late) {
  connector->holdNext.emplace();
  auto release = *connector->holdNext;
  connection->start();
  runUntilIdle();
  EXPECT_EQ(connection->currentState().phase, ConnPhase::connecting);
  connection->dispose();
  // Checked without running the loop, so the dial is cancelled inside dispose() itself.
  EXPECT_EQ(connector->dialsCancelled, 1);
  // The connector does not act on the cancel and still returns a link. It must be closed on
  // arrival, as the disposed connection is the last to hold it and would otherwise leave it open.
  release.complete();
  runUntilIdle();
  ASSERT_EQ(connector->handles.size(), 1u);
  EXPECT_EQ(connector->last()->closeCount, 1);
  EXPECT_EQ(connection->currentHandle(), nullptr);
}

// ---- takeover

TEST_F(HostConnectionTest, takeover_raises_the_epoch_at_once_and_closes_the_old_link_after_the_participants) {
  connectFirst();
  auto old = connector->last();
  auto better = std::make_shared<TestHandle>(SshHandleKind::session);
  Completer<void> moved;
  int calls = 0;
  std::vector<std::uint64_t> epochsSeen;
  auto participant = std::make_shared<const TakeoverParticipant>([&] {
    ++calls;
    epochsSeen.push_back(connection->handleEpoch());
    return moved.future();
  });
  connection->addTakeoverParticipant(participant);
  // The same pointer is added twice but must be called once, as the count below shows.
  connection->addTakeoverParticipant(participant);

  auto switching = connection->takeOver(better, ConnectionChannel::iroh).start();
  // The takeover now waits on the participant. The new link is already current while the old one
  // stays open, so work can move over with both in place.
  runUntilIdle();
  EXPECT_EQ(calls, 1);
  // The participant reads the new epoch during its own call, so whatever it opens then belongs to
  // the new link.
  EXPECT_EQ(epochsSeen, std::vector<std::uint64_t>{2});
  EXPECT_EQ(connection->currentHandle(), better);
  EXPECT_EQ(connection->currentState().handleEpoch, 2u);
  EXPECT_EQ(connection->channel().value(), ConnectionChannel::iroh);
  EXPECT_EQ(old->closeCount, 0);
  moved.complete();
  EXPECT_TRUE(await(switching));
  EXPECT_EQ(old->closeCount, 1);
  // The old link's end is not a drop: still connected on the new one.
  runUntilIdle();
  EXPECT_EQ(connection->currentState().phase, ConnPhase::connected);
  EXPECT_EQ(connector->attempts.size(), 1u);

  // A participant that never answers holds the old link 8 s at most; a
  // removed one is not called.
  connection->removeTakeoverParticipant(participant);
  auto slow = std::make_shared<const TakeoverParticipant>([] { return Completer<void>().future(); });
  connection->addTakeoverParticipant(slow);
  auto third = std::make_shared<TestHandle>(SshHandleKind::session);
  const auto start = now();
  // No channel is given, so the takeover leaves the present one alone, which the last check
  // confirms.
  EXPECT_TRUE(run(connection->takeOver(third, std::nullopt)));
  EXPECT_EQ(now() - start, kTakeoverParticipantLimit);
  // The limit does not cancel the switch: the slow participant is left behind, and the old link is
  // closed all the same.
  EXPECT_EQ(better->closeCount, 1);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(connection->handleEpoch(), 3u);
  EXPECT_EQ(connection->channel().value(), ConnectionChannel::iroh);
}

TEST_F(HostConnectionTest, takeover_is_refused_with_the_new_link_closed_when_not_connected_or_it_fails_its_check) {
  auto unused = std::make_shared<TestHandle>(SshHandleKind::session);
  EXPECT_FALSE(run(connection->takeOver(unused, ConnectionChannel::iroh)));
  // The takeover owns the link it is given even when it refuses it, so the caller has nothing to
  // close.
  EXPECT_EQ(unused->closeCount, 1);

  connectFirst();
  auto broken = std::make_shared<TestHandle>(SshHandleKind::session);
  // The new link is probed before it is installed, and this error makes that check fail.
  broken->probeError = refused();
  EXPECT_FALSE(run(connection->takeOver(broken, ConnectionChannel::iroh)));
  EXPECT_EQ(broken->closeCount, 1);
  // Epoch and channel are unchanged, so a failed check leaves the working link in charge.
  EXPECT_EQ(connection->handleEpoch(), 1u);
  EXPECT_EQ(connection->channel().value(), ConnectionChannel::lan);
}

// ---- diagnostics

TEST_F(HostConnectionTest, writes_its_stages_to_the_connection_log) {
  connectFirst();
  connector->failNext(1, refused());
  dropStable("gone");
  ASSERT_TRUE(runUntil([&] { return connection->handleEpoch() == 2; }));
  std::vector<std::string> lines;
  for (const auto& event : diagnostics.snapshot()) {
    EXPECT_EQ(event.hostKey, "host-1");
    lines.push_back(std::string(connectionDiagnosticStageWireName(event.stage)) + "/" +
                    std::string(connectionDiagnosticResultText(event.result)));
  }
  // The first two lines are the first connect. The drop adds "died", the immediate attempt starts
  // and fails, and the one after the back-off starts and is ready.
  EXPECT_EQ(lines, (std::vector<std::string>{"start/selected", "ready/succeeded", "died/failed", "start/selected",
                                             "fail/failed", "start/selected", "ready/succeeded"}));
  // Index 4 is the "fail/failed" entry in the list above.
  const auto failure = diagnostics.snapshot()[4];
  EXPECT_EQ(failure.errorDetail, "SSHSocketError");
  EXPECT_EQ(failure.errorKind, "transport");
}

// ---- over a real SSH server

class HostConnectionOverSshTest : public test::LoopTest {
 protected:
  void SetUp() override {
    // Skipping here leaves sshd and connection null, and the test body does not run.
    if (!test::SshdFixture::available()) GTEST_SKIP() << "sshd is not installed";
    sshd = std::make_unique<test::SshdFixture>();
    // The host key files lie in this test's temporary directory, so each test begins with its own
    // set of known hosts.
    auto connector = std::make_shared<SshSessionConnector>(HostKeyFiles{keys / "user_known_hosts", keys / "known_hosts"});
    connection = std::make_unique<HostConnection>(
        std::make_shared<ChannelNotifier>(ConnectionChannel::lan), connector, nullptr, sshd->hostConfig(),
        [this](std::string name, Json) { events.push_back(std::move(name)); }, sshd->privateKey());
  }
  void TearDown() override {
    // TearDown() also runs after a skip in SetUp(), when there is no connection to dispose.
    if (connection) connection->dispose();
    runUntilIdle();
  }

  // Real I/O decides when links come and go; the back-off waits between
  // attempts run on the virtual clock and are skipped over.
  bool reach(const std::function<bool()>& done) {
    // A step runs real I/O until the condition holds or a back-off wait begins. The bound of 40
    // skipped waits ends a loop that would otherwise go on reconnecting.
    for (int step = 0; step < 40; ++step) {
      const auto waiting = [&] { return connection->currentState().nextRetryIn.has_value(); };
      test::runUntilReal(loop(), [&] { return done() || waiting(); }, std::chrono::seconds(10));
      // Tested before the wait is skipped, so a condition that holds during a back-off is reported
      // in that same state.
      if (done()) return true;
      // Neither done nor waiting means that ten real seconds went by without progress.
      if (!waiting()) return false;
      // Moving the virtual clock by exactly the published delay sets off the next attempt, whose
      // I/O then runs in the next step.
      advance(*connection->currentState().nextRetryIn);
    }
    return false;
  }

  test::LogCapture quiet;
  test::TempDir keys;
  std::unique_ptr<test::SshdFixture> sshd;
  std::unique_ptr<HostConnection> connection;
  std::vector<std::string> events;
};

TEST_F(HostConnectionOverSshTest, a_server_killed_mid_session_is_reconnected_once_it_is_back) {
  connection->start();
  ASSERT_TRUE(reach([&] { return connection->currentState().phase == ConnPhase::connected; }));
  EXPECT_EQ(connection->handleEpoch(), 1u);
  auto first = connection->currentHandle();
  EXPECT_EQ(run(first->run("echo up")), "up\n");

  sshd->killHard();
  // At least one attempt fails while the server is down.
  ASSERT_TRUE(reach([&] { return connection->currentState().attempt >= 1; }));
  EXPECT_EQ(connection->currentState().phase, ConnPhase::reconnecting);
  EXPECT_EQ(connection->currentHandle(), nullptr);
  // The old handle reports its own end, so code that still holds it learns of the loss without
  // asking the connection.
  EXPECT_TRUE(first->done().isCompleted());
  // What the socket said when the server went, not an empty reason.
  const auto reason = connection->currentState().disconnectReason.value_or("");
  EXPECT_NE(reason.find("Socket error"), std::string::npos) << reason;

  sshd->restart();
  ASSERT_TRUE(reach([&] { return connection->currentState().phase == ConnPhase::connected; }));
  EXPECT_EQ(connection->handleEpoch(), 2u);
  auto second = run(connection->readyHandle());
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_EQ(run(second->run("echo again")), "again\n");
  // One pair of events for the whole outage, however many attempts failed before the server was
  // back.
  EXPECT_EQ(events, (std::vector<std::string>{"host_connect_failed", "host_connect_recovered"}));
}

TEST_F(HostConnectionOverSshTest, a_probe_while_runs_hold_every_exec_slot_keeps_the_link) {
  connection->start();
  ASSERT_TRUE(reach([&] { return connection->currentState().phase == ConnPhase::connected; }));
  auto handle = connection->currentHandle();
  std::vector<Future<std::string>> runs;
  for (int i = 0; i < kSshExecLimit; ++i) {
    // Each command polls for a file named release and so keeps its slot busy until the test
    // creates that file.
    runs.push_back(handle->run("while [ ! -e release ]; do sleep 0.05; done; echo " + std::to_string(i)).start());
  }
  auto probe = connection->probeLiveness().start();
  ASSERT_TRUE(test::runUntilReal(loop(), [&] { return probe.isCompleted(); }, std::chrono::seconds(10)));
  // False means not dead. The probe was answered although every slot was taken, so it does not
  // queue behind the running commands.
  EXPECT_FALSE(probe.value());
  for (const auto& busy : runs) EXPECT_FALSE(busy.isCompleted());
  // The probe's limit passes while the runs still hold their slots.
  advance(kLivenessProbeLimit);
  // Creating the file ends all the loops at once.
  std::ofstream(sshd->home() / "release").put('\n');
  for (int i = 0; i < kSshExecLimit; ++i) {
    ASSERT_TRUE(test::runUntilReal(loop(), [&] { return runs[i].isCompleted(); }));
    // Each run gets back its own number, so the link survived and the outputs were not mixed up.
    EXPECT_EQ(runs[i].value(), std::to_string(i) + "\n");
  }
  EXPECT_EQ(connection->currentHandle(), handle);
  EXPECT_EQ(connection->currentState().phase, ConnPhase::connected);
}

TEST_F(HostConnectionOverSshTest, a_frozen_server_is_found_dead_by_the_keepalive_and_reached_again_once_thawed) {
  connection->start();
  ASSERT_TRUE(reach([&] { return connection->currentState().phase == ConnPhase::connected; }));
  auto first = connection->currentHandle();
  // Once a command ran, the server's processes for this link all exist to be
  // frozen.
  EXPECT_EQ(run(first->run("echo up")), "up\n");
  sshd->freeze();
  // The keepalive's ping goes out; a frozen server keeps its socket open but
  // never answers.
  advance(kKeepaliveInterval);
  // The condition never holds, so this spends the full 500 ms of real time and gives the ping a
  // chance to go out before the virtual clock passes its limit.
  test::runUntilReal(loop(), [] { return false; }, std::chrono::milliseconds(500));
  // The limit is counted on the virtual clock, which has not moved since the ping, so the link
  // still counts as up.
  EXPECT_EQ(connection->currentState().phase, ConnPhase::connected);
  advance(kLivenessProbeLimit);
  // The current handle becomes null here, or a new one if a dial got through; either differs from
  // the first.
  ASSERT_TRUE(test::runUntilReal(loop(), [&] { return connection->currentHandle() != first; }));
  EXPECT_NE(connection->currentState().phase, ConnPhase::connected);
  EXPECT_TRUE(connection->currentState().disconnectReason.has_value());

  sshd->thaw();
  ASSERT_TRUE(reach([&] { return connection->currentState().phase == ConnPhase::connected; }));
  EXPECT_EQ(connection->handleEpoch(), 2u);
  // A command over the new link shows that it carries traffic and is not just marked as connected.
  EXPECT_EQ(run(connection->currentHandle()->run("echo back")), "back\n");
}

}  // namespace
}  // namespace vessa
