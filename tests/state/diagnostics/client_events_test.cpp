/*
 * Runs the client event queue against a fake backend on the test clock and checks when events go
 * up, in what chunks, and what follows a failure, a missing session or disposal. Logged events are
 * stored in the database first; a timer, a sign-in, a return to visibility or an explicit flush
 * then sends them as rpc calls, which RecordingBackend keeps with their time and the queue length.
 * A test calls open() before it touches the service, because open() builds the container and gives
 * the fake its database. TearDown calls close(), which lets go of everything and waits for outside
 * work to end.
 */
#include "state/diagnostics/client_events.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/backend_client/backend_client.h"
#include "state/app_core/app_lifecycle_provider.h"
#include "state/app_core/core_providers.h"
#include "state/backend_client/backend_client_provider.h"
#include "support/loop_test.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"

namespace vessa {
namespace {

// The hosted backend cannot exist here: this one records every call, with
// the length of the queue at that moment, and fails or holds calls on demand.
class RecordingBackend final : public BackendClient {
 public:
  struct Call {
    MonoTime at;
    std::string function;
    Json params;
    std::size_t queued = 0;
  };

  std::optional<AuthSession> currentSession() const override { return session; }
  Stream<AuthState> authStateChanges() override { return changes.stream(); }
  Task<Json> rpc(std::string function, Json params) override {
    Call call;
    // Taken before the first co_await, so the database read below cannot shift the recorded time.
    call.at = EventLoop::current().clock().monotonicNow();
    call.function = std::move(function);
    call.params = std::move(params);
    // The chunk being sent is still in the queue at this point, so the count includes it. Until
    // open() has set the database the count stays 0.
    if (database) call.queued = (co_await database->clientEventBatch()).size();
    // Stored ahead of the hold and the failure, so a test can wait for a call that is still
    // pending or about to throw.
    calls.push_back(std::move(call));
    if (hold) co_await hold->future();
    if (failing) throw StateError("backend unavailable");
    co_return Json::object();
  }

  void signIn() {
    // Set before the event goes out, so a listener that asks currentSession() in response already
    // finds the user.
    session = AuthSession{"user-1", "token-1"};
    AuthState state;
    state.event = AuthChangeEvent::signedIn;
    state.session = session;
    changes.add(state);
  }

  std::optional<AuthSession> session = AuthSession{"user-1", "token-1"};
  bool failing = false;
  std::optional<Completer<void>> hold;
  std::shared_ptr<AppDatabase> database;
  std::vector<Call> calls;
  StreamController<AuthState> changes = StreamController<AuthState>::broadcast();
};

std::vector<std::string> eventNames(const RecordingBackend::Call& call) {
  std::vector<std::string> names;
  for (const auto& event : call.params["events"]) names.push_back(event["name"].get<std::string>());
  return names;
}

class ClientEventsTest : public test::LoopTest {
 protected:
  void TearDown() override { close(); }

  // A test that wants to start signed out clears the session before this call.
  void open() {
    container_.emplace(std::vector<ProviderOverride>{
        test::databaseInsideOverride(directory_),
        backendClientProvider.overrideWithValue(SupabaseRuntime::startedWith(backend_))});
    events_ = container_->read(clientEventsProvider);
    database_ = container_->read(databaseProvider);
    // The database comes out of the container, so the fake can get it only after the container was
    // built.
    backend_->database = database_;
    // Let the upload at start-up (nothing queued yet) run its course.
    run(events_->flush());
  }
  // The disposal test calls this by hand and TearDown calls it again; the second time the members
  // are already empty and resetting them does nothing. The database pointers, the fake's included,
  // are dropped before the container.
  void close() {
    events_.reset();
    database_.reset();
    backend_->database.reset();
    container_.reset();
    runUntil([&] { return loop().externalWork() == 0; });
  }

  void log(std::string name, Json props = Json::object()) { run(events_->log(std::move(name), std::move(props))); }
  // Writes rows straight to the database, past ClientEvents::log and the timer it arms, so the
  // test decides what starts the upload. One transaction covers the whole batch, and the names
  // start again at event-1 with each call.
  void enqueue(int count) {
    auto body = [this, count]() -> Task<void> {
      for (int i = 1; i <= count; ++i) {
        co_await database_->enqueueClientEvent(clock().now(), "flow-1", "event-" + std::to_string(i), "{}");
      }
    };
    run(database_->store().transaction(std::move(body)));
  }
  std::vector<std::int64_t> queuedIds() {
    std::vector<std::int64_t> ids;
    for (const auto& row : run(database_->clientEventBatch())) ids.push_back(row.id);
    return ids;
  }
  const std::vector<RecordingBackend::Call>& calls() const { return backend_->calls; }
  // The result has to be asserted: if the wait gives up, calls()[count - 1] is out of range.
  [[nodiscard]] bool waitForCalls(std::size_t count) {
    return runUntil([&] { return calls().size() >= count; });
  }
  // A failed assertion ends this helper but not the test that called it.
  void settle() {
    ASSERT_TRUE(runUntil([&] { return loop().externalWork() == 0 && loop().pendingMicrotasks() == 0; }));
  }

  test::TempDir directory_;
  std::shared_ptr<RecordingBackend> backend_ = std::make_shared<RecordingBackend>();
  std::optional<ProviderContainer> container_;
  std::shared_ptr<ClientEvents> events_;
  std::shared_ptr<AppDatabase> database_;
};

TEST_F(ClientEventsTest, events_logged_within_two_seconds_go_up_together_two_seconds_after_the_last) {
  open();
  const auto start = now();
  log("pairing_issued");
  advance(seconds(1));
  log("pairing_consumed");
  advance(milliseconds(900));
  log("otp_requested");

  ASSERT_TRUE(waitForCalls(1));
  // Each event restarts the two seconds: the last one is logged at 1000 + 900 = 1900 ms, and 1900
  // + 2000 = 3900.
  EXPECT_EQ(calls()[0].at - start, milliseconds(3900));
  EXPECT_EQ(calls()[0].function, "log_client_events");
  EXPECT_EQ(eventNames(calls()[0]), (std::vector<std::string>{"pairing_issued", "pairing_consumed", "otp_requested"}));
  settle();
  EXPECT_EQ(calls().size(), 1u);
  EXPECT_TRUE(queuedIds().empty());
  EXPECT_EQ(clock().pendingTimers(), 0u) << "nothing left to retry";
}

TEST_F(ClientEventsTest, a_long_queue_goes_up_in_chunks_of_50_each_deleted_once_accepted) {
  open();
  enqueue(120);
  run(events_->flush());

  ASSERT_EQ(calls().size(), 3u);
  EXPECT_EQ(calls()[0].params["events"].size(), 50u);
  EXPECT_EQ(calls()[1].params["events"].size(), 50u);
  EXPECT_EQ(calls()[2].params["events"].size(), 20u);
  EXPECT_EQ(eventNames(calls()[0]).front(), "event-1");
  EXPECT_EQ(eventNames(calls()[2]).back(), "event-120");
  // Each call counts the queue on arrival: 120, then 120 - 50 = 70, then 70 - 50 = 20.
  EXPECT_EQ(calls()[0].queued, 120u);
  EXPECT_EQ(calls()[1].queued, 70u) << "the first chunk was deleted before the second went up";
  EXPECT_EQ(calls()[2].queued, 20u);
  EXPECT_TRUE(queuedIds().empty());
}

TEST_F(ClientEventsTest, an_uploaded_event_carries_installation_flow_and_utc_time_in_a_fixed_order) {
  open();
  // After these 900 ms the expected client_ts still ends in 00.000Z: fractions of a second are cut
  // off, not rounded.
  advance(milliseconds(900));
  log("otp_requested", Json{{"channel", "email"}});
  log("host_ready");
  run(events_->flush());

  const auto installationId = await(database_->installationId());
  const auto flowId = run(database_->activationFlowId());
  ASSERT_EQ(calls().size(), 1u);
  const auto& params = calls()[0].params;
  ASSERT_EQ(params.size(), 1u);
  ASSERT_EQ(params["events"].size(), 2u);
  const std::string common = R"("platform":"linux","app_build":264,"client_ts":"2026-01-01T00:00:00.000Z"})";
  // Compared as text, so that the order of the members counts too.
  EXPECT_EQ(toJsonText(params["events"][0]), R"({"installation_id":")" + installationId + R"(","flow_id":")" +
                                                  flowId + R"(","name":"otp_requested","props":{"channel":"email"},)" +
                                                  common);
  EXPECT_EQ(toJsonText(params["events"][1]), R"({"installation_id":")" + installationId + R"(","flow_id":")" +
                                                  flowId + R"(","name":"host_ready","props":{},)" + common);
}

TEST_F(ClientEventsTest, signed_out_nothing_is_sent_or_counted_as_failed_until_a_session_starts) {
  backend_->session.reset();
  open();
  log("otp_requested");
  // The two-second timer runs out here and finds no session.
  advance(seconds(2));
  settle();
  EXPECT_TRUE(calls().empty());
  EXPECT_EQ(clock().pendingTimers(), 0u) << "no retry is scheduled for a missing session";

  log("otp_verified");
  // Had the try without a session counted as a failure, the delay would be 4 seconds here, as
  // after a first failed upload.
  EXPECT_EQ(clock().nextDue(), now() + seconds(2)) << "with no failure counted, logging arms the short timer";
  const auto signedInAt = now();
  backend_->signIn();
  ASSERT_TRUE(waitForCalls(1));
  // The sign-in itself starts the upload; the timer armed by the second event still had two
  // seconds to go.
  EXPECT_EQ(calls()[0].at, signedInAt);
  EXPECT_EQ(eventNames(calls()[0]), (std::vector<std::string>{"otp_requested", "otp_verified"}));
}

TEST_F(ClientEventsTest, failed_uploads_retry_after_4_8_up_to_300_seconds_and_a_success_resets_the_delay) {
  open();
  backend_->failing = true;
  log("push_token_uploaded");
  const auto logged = now();
  ASSERT_TRUE(waitForCalls(11));
  EXPECT_EQ(calls()[0].at - logged, seconds(2));
  std::vector<std::int64_t> gaps;
  for (std::size_t i = 1; i < calls().size(); ++i) {
    gaps.push_back(std::chrono::duration_cast<seconds>(calls()[i].at - calls()[i - 1].at).count());
  }
  // Eleven calls leave ten gaps. The delay doubles from 4 to 256; the next doubling would be 512
  // and is capped at 300.
  EXPECT_EQ(gaps, (std::vector<std::int64_t>{4, 8, 16, 32, 64, 128, 256, 300, 300, 300}));
  EXPECT_EQ(queuedIds(), (std::vector<std::int64_t>{1})) << "a failed chunk stays queued";

  backend_->failing = false;
  ASSERT_TRUE(waitForCalls(12));
  // Ending the failure does not shorten the wait already armed, so the twelfth call still comes
  // after the full 300 seconds.
  EXPECT_EQ(calls()[11].at - calls()[10].at, seconds(300));
  settle();
  EXPECT_TRUE(queuedIds().empty());
  EXPECT_EQ(clock().pendingTimers(), 0u);

  log("host_ready");
  const auto loggedAgain = now();
  ASSERT_TRUE(waitForCalls(13));
  EXPECT_EQ(calls()[12].at - loggedAgain, seconds(2)) << "the success reset the delay";
}

TEST_F(ClientEventsTest, logging_while_uploads_fail_leaves_the_retry_timer_alone) {
  open();
  backend_->failing = true;
  log("pairing_issued");
  ASSERT_TRUE(waitForCalls(1));
  // One second into the 4-second retry wait. Were the timer armed anew by the next event, the call
  // would come at 1 + 2 = 3 seconds.
  advance(seconds(1));
  log("pairing_failed");

  ASSERT_TRUE(waitForCalls(2));
  EXPECT_EQ(calls()[1].at - calls()[0].at, seconds(4)) << "not 2 seconds after the second event";
  EXPECT_EQ(eventNames(calls()[1]), (std::vector<std::string>{"pairing_issued", "pairing_failed"}));
}

TEST_F(ClientEventsTest, flushes_started_while_one_runs_share_it) {
  open();
  enqueue(1);
  // Keeps the first upload open while the other two flushes start. The fake records a call before
  // it waits, so waitForCalls can return in the meantime.
  backend_->hold.emplace();
  auto first = events_->flush().start();
  ASSERT_TRUE(waitForCalls(1));
  auto second = events_->flush().start();
  auto third = events_->flush().start();
  // Gives the later flushes the chance to send a call of their own, which the count below would
  // show.
  runUntilIdle();
  EXPECT_FALSE(first.isCompleted());
  EXPECT_FALSE(second.isCompleted());

  backend_->hold->complete();
  await(first);
  await(second);
  await(third);
  EXPECT_EQ(calls().size(), 1u);

  // hold is still set but its future is complete, so the next call passes without waiting.
  enqueue(1);
  run(events_->flush());
  EXPECT_EQ(calls().size(), 2u) << "a flush after the shared one ended starts anew";
}

TEST_F(ClientEventsTest, becoming_visible_uploads_at_once) {
  open();
  enqueue(2);
  auto lifecycle = container_->read(appLifecycleProvider);
  lifecycle->set(AppLifecycleState::resumed);
  // Going from hidden to inactive below is what counts as becoming visible; the two changes up to
  // here must not upload anything.
  lifecycle->set(AppLifecycleState::hidden);
  settle();
  EXPECT_TRUE(calls().empty());

  const auto shownAt = now();
  lifecycle->set(AppLifecycleState::inactive);
  ASSERT_TRUE(waitForCalls(1));
  EXPECT_EQ(calls()[0].at, shownAt);
  EXPECT_EQ(calls()[0].params["events"].size(), 2u);
}

TEST_F(ClientEventsTest, once_disposed_nothing_more_goes_up) {
  open();
  // A second reference keeps the object alive past close(), so that log() can be called on it
  // after disposal.
  auto kept = events_;
  log("install_link_sent");
  EXPECT_EQ(clock().pendingTimers(), 1u);

  close();
  EXPECT_EQ(clock().pendingTimers(), 0u) << "disposal cancels the upload timer";
  // A sign-in and a new event each start an upload while the service lives; after disposal neither
  // may.
  backend_->signIn();
  run(kept->log("install_reminder_scheduled"));
  settle();
  EXPECT_TRUE(calls().empty());
}

}  // namespace
}  // namespace vessa
