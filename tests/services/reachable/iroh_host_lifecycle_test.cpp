/*
 * Drives the host lifecycle and the endpoint owners through an event loop whose time the tests
 * advance. The lifecycle's decisions go through its queue to a recording listener, and what comes
 * back is collected by the fixture as publications, statuses and error texts. Starts can be held
 * open, so a test can change the decision while a step is in flight and then check what the stale
 * step does. The owner tests replace the transport with one that only answers closes, and count
 * how often each retired endpoint is closed. Fakes and callbacks are wired in when the object
 * under test is made, so a test that swaps a fake has to do so before calling the factory helper.
 */
#include "services/reachable/iroh_host_lifecycle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/async/async.h"
#include "core/async/event_loop.h"
#include "core/base/errors.h"
#include "core/text/base64.h"
#include "services/connection/iroh_transport.h"
#include "support/loop_test.h"

namespace vessa {
namespace {

// The fixed text an epoch begins with. The epoch test cuts it off by its length, so the remainder
// is checked on its own.
constexpr char kPrefix[] = "dmVzc2FsaW5rLWF1dGgtdjI6";

// One start the lifecycle asked for, answered by the test or at once.
struct StartCall {
  // Kept so a test can compare it with the epoch of the publication that results from this start.
  std::string epoch;
  // Answers whether the lifecycle still wants this start. It turns false once the host is switched
  // off or its endpoint has ended.
  std::function<bool()> isCurrent;
  // Marks the move from binding to asking for the identity. An error that arrives before this was
  // called is reported as bind_failed, one that arrives after as identity_failed.
  std::function<void()> beforeIdentity;
  Completer<IrohHostEndpointIdentity> outcome;
  // Time of the request on the loop's monotonic clock, so differences between two starts are the
  // retry delays.
  MonoTime at;
};

// Gives each start its own recognisable result: index 2 yields node-2 and the bytes of "ticket-2".
// A test can therefore tell from the publication which start was announced.
IrohHostEndpointIdentity identityFor(std::size_t index) {
  const std::string ticket = "ticket-" + std::to_string(index);
  return IrohHostEndpointIdentity{"node-" + std::to_string(index), IrohBytes(ticket.begin(), ticket.end())};
}

// Records every call in order ("stop" or "start"); a start succeeds at once
// unless `answer` says otherwise.
class RecordingListener : public IrohEndpointListener {
 public:
  std::vector<std::string> calls;
  std::vector<std::shared_ptr<StartCall>> starts;
  // Answers a start; empty leaves it waiting for the test.
  std::function<void(StartCall&, std::size_t index)> answer = [](StartCall& call, std::size_t index) {
    call.beforeIdentity();
    call.outcome.complete(identityFor(index));
  };
  // Number of coming stops that fail. Each failed stop uses one up, after which stops succeed
  // again.
  int failingStops = 0;

  // A plain function rather than a coroutine, so the call is recorded the moment it is made and
  // not when the task is awaited. Dropping connections gets its own text, which makes the exact
  // comparisons of `calls` also check that connections are kept.
  Task<void> stopIrohEndpoint(bool preserveConnections) override {
    calls.push_back(preserveConnections ? "stop" : "stop dropping connections");
    if (failingStops > 0) {
      --failingStops;
      return failWith(std::make_exception_ptr(StateError("stop refused")));
    }
    return done();
  }
  Task<IrohHostEndpointIdentity> startIrohEndpoint(std::string epoch, std::function<bool()> isCurrent,
                                               std::function<void()> beforeIdentity) override {
    calls.push_back("start");
    // Shared between this call and `starts`, so a test can still answer a waiting start after the
    // method has returned.
    auto call = std::make_shared<StartCall>();
    call->epoch = std::move(epoch);
    call->isCurrent = std::move(isCurrent);
    call->beforeIdentity = std::move(beforeIdentity);
    call->at = EventLoop::current().clock().monotonicNow();
    starts.push_back(call);
    // The call is already stored here, so the index counts from 1: starts[0] is answered as
    // node-1. An answer may complete the outcome before the next line takes its future.
    if (answer) answer(*call, starts.size());
    return toTask(call->outcome.future());
  }

 private:
  static Task<void> done() { co_return; }
  // The co_return after the throw is never reached, but it makes this a coroutine. The error is
  // thus raised inside the task's body instead of leaving the plain call to stopIrohEndpoint.
  static Task<void> failWith(std::exception_ptr error) { std::rethrow_exception(error); co_return; }
};

struct Status {
  std::string state;
  std::string detail;
  // Lets whole status lists be compared in one expectation, so a surplus or missing report fails
  // as well.
  bool operator==(const Status&) const = default;
};
// Used by GoogleTest to print a status in failure messages, for example bind_failed/timeout.
std::ostream& operator<<(std::ostream& out, const Status& status) {
  return out << status.state << "/" << status.detail;
}

class IrohHostLifecycleTest : public test::LoopTest {
 protected:
  // Builds a fresh lifecycle around the current `listener_`, so a replaced listener has to be in
  // place first. Calling it again destroys the previous lifecycle, and references returned earlier
  // are then invalid.
  IrohHostLifecycle& lifecycle(std::function<std::string()> epochFactory = {}) {
    IrohHostLifecycleOptions options;
    // Read on each request, so a test can change `runtime_` between two starts of the same
    // lifecycle. Without a completer the runtime counts as ready.
    options.ensureRuntime = [this] { return runtime_ ? runtime_->future() : Future<void>::fromValue(); };
    options.onPublication = [this](std::optional<IrohPresencePublication> publication) {
      publications_.push_back(std::move(publication));
    };
    options.onError = [this](std::exception_ptr error) { errors_.push_back(errorMessage(error)); };
    options.onStatus = [this](std::string state, std::string detail) {
      statuses_.push_back({std::move(state), std::move(detail)});
    };
    // An empty factory is not passed on, since assigning it would overwrite the default the
    // options come with.
    if (epochFactory) options.epochFactory = std::move(epochFactory);
    lifecycle_.emplace(listener_, std::move(options));
    return *lifecycle_;
  }
  // Looks only at the newest entry: an empty optional is a withdrawal, so an identity followed by
  // one no longer counts as published.
  bool published() const { return !publications_.empty() && publications_.back().has_value(); }
  // The wait between two consecutive starts.
  Duration gapBefore(std::size_t start) const {
    return listener_->starts.at(start)->at - listener_->starts.at(start - 1)->at;
  }
  // The next `count` starts fail and later ones succeed. The failing ones never call
  // beforeIdentity, so they count as bind failures.
  void failStarts(int count, std::exception_ptr error) {
    // Held by pointer because the lambda's captures are const when it runs, and because copies of
    // the std::function must count down together.
    auto remaining = std::make_shared<int>(count);
    listener_->answer = [remaining, error](StartCall& call, std::size_t index) {
      if (*remaining > 0) {
        --*remaining;
        call.outcome.completeError(error);
        return;
      }
      call.beforeIdentity();
      call.outcome.complete(identityFor(index));
    };
  }

  std::shared_ptr<RecordingListener> listener_ = std::make_shared<RecordingListener>();
  // Empty means the runtime is ready at once. An engaged completer holds starts back until the
  // test completes it.
  std::optional<Completer<void>> runtime_;
  // Holds announcements and withdrawals in the order they were made, a withdrawal being
  // std::nullopt.
  std::vector<std::optional<IrohPresencePublication>> publications_;
  std::vector<std::string> errors_;
  std::vector<Status> statuses_;
  // Declared last and therefore destroyed first, while the listener and the vectors its callbacks
  // write to still exist.
  std::optional<IrohHostLifecycle> lifecycle_;
};

TEST_F(IrohHostLifecycleTest, a_start_publishes_the_identity_under_its_own_epoch) {
  auto& host = lifecycle();
  EXPECT_EQ(host.bindPort(), 54001);
  const auto tail = host.setActive(true);
  await(tail);
  ASSERT_EQ(listener_->starts.size(), 1u);
  EXPECT_EQ(listener_->calls, (std::vector<std::string>{"stop", "start"})) << "a stale endpoint goes first";
  ASSERT_TRUE(published());
  const auto& publication = *publications_.back();
  EXPECT_EQ(publication.nodeId, "node-1");
  EXPECT_EQ(publication.ticket, "ticket-1");
  EXPECT_EQ(publication.endpointEpoch, listener_->starts[0]->epoch);
  // The publication carries wall-clock milliseconds while the clock gives microseconds, hence the
  // division by 1000.
  EXPECT_EQ(publication.publishedAtMs, clock().wallMicrosSinceEpoch() / 1000);
  // Success adds no status of its own. The publication is what tells that the start came through.
  EXPECT_EQ(statuses_, (std::vector<Status>{{"starting", "unknown"}}));
  EXPECT_TRUE(listener_->starts[0]->isCurrent());
}

TEST_F(IrohHostLifecycleTest, repeating_a_decision_queues_nothing) {
  auto& host = lifecycle();
  const auto first = host.setActive(true);
  // Equality of futures stands for "the same queued step" here: a repeated decision returns the
  // existing tail, while a changed one appends a step and returns a new tail.
  EXPECT_TRUE(host.setActive(true) == first) << "the same tail";
  await(first);
  EXPECT_EQ(listener_->starts.size(), 1u);

  const auto off = host.setActive(false);
  EXPECT_FALSE(off == first);
  EXPECT_TRUE(host.setActive(false) == off);
  await(off);
  // The activation contributes stop and start, the switch-off one stop. The repeated calls left no
  // trace.
  EXPECT_EQ(listener_->calls, (std::vector<std::string>{"stop", "start", "stop"}));
  EXPECT_EQ(statuses_.back(), (Status{"inactive", "unknown"}));
}

// A start that is superseded wherever it waits publishes nothing and leaves
// no endpoint behind.
TEST_F(IrohHostLifecycleTest, switching_off_during_a_start_withdraws_at_once_and_stops_the_endpoint) {
  struct Case {
    const char* waitsFor;
    bool holdRuntime;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {
      {"the runtime", true, {"stop", "stop"}},
      // The start it made is stopped by the stale step itself, then by the
      // switch-off's own step.
      {"the endpoint start", false, {"stop", "start", "stop", "stop"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.waitsFor);
    // Listener and `runtime_` are set up before lifecycle() is called, because the new lifecycle
    // takes the listener it finds there.
    listener_ = std::make_shared<RecordingListener>();
    publications_.clear();
    statuses_.clear();
    if (c.holdRuntime) {
      runtime_.emplace();
    } else {
      runtime_.reset();
      // An empty answer leaves the start waiting, so the switch-off below arrives while it is in
      // flight.
      listener_->answer = nullptr;
    }
    auto& host = lifecycle();
    const auto starting = host.setActive(true);
    // Brings the step to the point where it waits. Without this the switch-off could come before
    // the start had got anywhere.
    runUntilIdle();
    ASSERT_EQ(statuses_, (std::vector<Status>{{"starting", "unknown"}}));

    const auto off = host.setActive(false);
    ASSERT_FALSE(publications_.empty());
    // Checked before the loop runs again, which shows that setActive itself withdraws and does not
    // leave that to the queued step.
    EXPECT_EQ(publications_.back(), std::nullopt) << "withdrawn before the queue moves";
    EXPECT_EQ(statuses_.back(), (Status{"inactive", "unknown"}));

    if (c.holdRuntime) {
      runtime_->complete();
    } else {
      ASSERT_EQ(listener_->starts.size(), 1u);
      EXPECT_FALSE(listener_->starts[0]->isCurrent());
      // The superseded start still succeeds. Its identity arrives too late and must lead to a stop
      // instead of a publication.
      listener_->starts[0]->beforeIdentity();
      listener_->starts[0]->outcome.complete(identityFor(1));
    }
    await(off);
    EXPECT_FALSE(starting.hasError());
    EXPECT_EQ(listener_->calls, c.calls);
    // Withdrawals may be repeated, but no identity may appear at any point, not even briefly
    // before the last entry.
    for (const auto& publication : publications_) EXPECT_EQ(publication, std::nullopt);
    EXPECT_EQ(statuses_.size(), 2u) << "a stale step reports nothing";
    EXPECT_TRUE(errors_.empty());
  }
}

TEST_F(IrohHostLifecycleTest, a_newer_decision_waits_behind_the_step_in_flight) {
  listener_->answer = nullptr;
  auto& host = lifecycle();
  host.setActive(true);
  runUntilIdle();
  // Two further decisions pile up behind the waiting start. Neither may touch the listener until
  // that start has been answered.
  host.setActive(false);
  const auto tail = host.setActive(true);
  runUntilIdle();
  EXPECT_EQ(listener_->calls, (std::vector<std::string>{"stop", "start"})) << "nothing overlaps the start";

  // Applies to later starts only. The first one was recorded while no answer was set, so it has to
  // be completed by hand below.
  listener_->answer = [](StartCall& call, std::size_t index) {
    call.beforeIdentity();
    call.outcome.complete(identityFor(index));
  };
  listener_->starts[0]->outcome.complete(identityFor(1));
  await(tail);
  // Read by step: stop and start of the first activation, a stop because its result is stale, a
  // stop for the switch-off, then stop and start of the last activation. The queued switch-off is
  // carried out even though a newer decision follows it.
  EXPECT_EQ(listener_->calls, (std::vector<std::string>{"stop", "start", "stop", "stop", "stop", "start"}));
  ASSERT_TRUE(published());
  EXPECT_EQ(publications_.back()->nodeId, "node-2") << "only the newest start is announced";
  EXPECT_EQ(publications_.back()->endpointEpoch, listener_->starts[1]->epoch);
}

// Each failure is named by the stage it happened in; every one stops the
// endpoint and tries again after the first delay.
TEST_F(IrohHostLifecycleTest, a_failed_start_reports_its_stage_and_whether_it_timed_out) {
  enum class Where { runtime, runtimeNeverAnswers, bind, identity };
  struct Case {
    const char* name;
    Where where;
    std::exception_ptr error;
    Status expected;
    std::vector<std::string> calls;
  };
  // Two kinds of error, to show that the status detail becomes "timeout" for a TimeoutError, while
  // a transport failure is reported as "unknown" whatever its own kind.
  const auto transport = std::make_exception_ptr(
      IrohTransportException(IrohTransportFailure{IrohTransportErrorKind::udpBlocked, "no UDP"}));
  const auto timeout = std::make_exception_ptr(TimeoutError("Iroh endpoint start did not complete"));
  // The first stop in each list clears a stale endpoint before the start, and the last one cleans
  // up after the failure. Runtime failures show no "start" between them because the listener is
  // asked only once the runtime is ready.
  const std::vector<Case> cases = {
      {"runtime fails", Where::runtime, transport, {"runtime_failed", "unknown"}, {"stop", "stop"}},
      {"runtime takes too long", Where::runtimeNeverAnswers, nullptr, {"runtime_failed", "timeout"}, {"stop", "stop"}},
      {"already running", Where::bind, std::make_exception_ptr(StateError("Iroh endpoint is already running")),
       {"bind_failed", "unknown"}, {"stop", "start", "stop"}},
      {"bind times out", Where::bind, timeout, {"bind_failed", "timeout"}, {"stop", "start", "stop"}},
      {"identity times out", Where::identity, timeout, {"identity_failed", "timeout"}, {"stop", "start", "stop"}},
      {"no identity", Where::identity, transport, {"identity_failed", "unknown"}, {"stop", "start", "stop"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    listener_ = std::make_shared<RecordingListener>();
    statuses_.clear();
    errors_.clear();
    publications_.clear();
    runtime_.reset();
    if (c.where == Where::runtime || c.where == Where::runtimeNeverAnswers) {
      runtime_.emplace();
      // The case without an error leaves the completer open, so it is the lifecycle's own time
      // limit that ends the wait.
      if (c.error) runtime_->completeError(c.error);
    } else {
      listener_->answer = [c](StartCall& call, std::size_t) {
        // The only difference between the two listener stages: the same timeout gives
        // identity_failed after this call and bind_failed without it.
        if (c.where == Where::identity) call.beforeIdentity();
        call.outcome.completeError(c.error);
      };
    }
    auto& host = lifecycle();
    const auto tail = host.setActive(true);
    // Waits for "starting" plus the failure. In the runtime case that never answers, this includes
    // the time until the limit expires.
    runUntil([&] { return statuses_.size() == 2; });
    EXPECT_FALSE(tail.hasError()) << "errors never escape the queue";
    EXPECT_EQ(statuses_, (std::vector<Status>{{"starting", "unknown"}, c.expected}));
    EXPECT_EQ(listener_->calls, c.calls);
    EXPECT_EQ(errors_.size(), 1u);
    EXPECT_FALSE(published());

    // The retry is the queue's: an answered runtime lets it reach the listener.
    if (runtime_ && !runtime_->isCompleted()) runtime_->complete();
    runtime_.reset();
    listener_->answer = [](StartCall& call, std::size_t index) {
      call.beforeIdentity();
      call.outcome.complete(identityFor(index));
    };
    // One microsecond short of 3 s nothing may have been called, and the last microsecond releases
    // the retry. Together the two steps pin the delay exactly, counted from the failure.
    const auto callsBefore = listener_->calls.size();
    advance(seconds(3) - microseconds(1));
    EXPECT_EQ(listener_->calls.size(), callsBefore) << "not before the first delay";
    advance(microseconds(1));
    runUntilIdle();
    EXPECT_TRUE(published()) << "started again after 3 s";
  }
}

TEST_F(IrohHostLifecycleTest, the_runtime_wait_is_bounded_by_four_seconds) {
  runtime_.emplace();
  auto& host = lifecycle();
  host.setActive(true);
  // The same pair of steps around the limit: at 3.999999 s only "starting" has been reported, at 4
  // s the failure follows.
  advance(seconds(4) - microseconds(1));
  EXPECT_EQ(statuses_.size(), 1u) << "still waiting";
  advance(microseconds(1));
  runUntilIdle();
  EXPECT_EQ(statuses_.back(), (Status{"runtime_failed", "timeout"}));
}

TEST_F(IrohHostLifecycleTest, failed_starts_wait_longer_each_time_until_one_succeeds) {
  failStarts(5, std::make_exception_ptr(StateError("Iroh endpoint superseded")));
  auto& host = lifecycle();
  host.setActive(true);
  // Five failures mean six starts, with waits of 3 + 6 + 12 + 30 + 60 = 111 s between the first
  // and the last.
  ASSERT_TRUE(runUntil([&] { return published(); }));
  ASSERT_EQ(listener_->starts.size(), 6u);
  const std::vector<Duration> expected = {seconds(3), seconds(6), seconds(12), seconds(30), seconds(60)};
  // gapBefore needs the later start's index, hence i + 1. For i = 0 it compares starts[0] and
  // starts[1], which is the wait before attempt 2.
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(gapBefore(i + 1), expected[i]) << "before attempt " << i + 2;
  }
  EXPECT_EQ(errors_.size(), 5u);

  // The success reset the count: the next failure waits 3 s again.
  failStarts(1, std::make_exception_ptr(StateError("Iroh endpoint superseded")));
  const MonoTime ended = now();
  host.endpointEnded();
  ASSERT_TRUE(runUntil([&] { return published(); }));
  ASSERT_EQ(listener_->starts.size(), 8u);
  // starts[6] is the seventh start, the restart after the endpoint ended. It fails, so starts[7]
  // follows 6 s later and not 3 s.
  EXPECT_EQ(listener_->starts[6]->at - ended, seconds(3));
  EXPECT_EQ(gapBefore(7), seconds(6)) << "the ended endpoint's restart counted as the first retry";
}

// The argument is the number of failures before the current one. Negative counts are treated like
// 0, and from 4 on the delay no longer grows, so large counts need no special care.
TEST_F(IrohHostLifecycleTest, retry_delays_grow_and_then_stay_at_a_minute) {
  const std::vector<std::pair<int, Duration>> cases = {
      {-1, seconds(3)}, {0, seconds(3)}, {1, seconds(6)}, {2, seconds(12)},
      {3, seconds(30)}, {4, seconds(60)}, {9, seconds(60)},
  };
  for (const auto& [failures, delay] : cases) EXPECT_EQ(irohHostRetryDelay(failures), delay) << failures;
}

TEST_F(IrohHostLifecycleTest, an_ended_endpoint_is_withdrawn_at_once_and_restarted_after_three_seconds) {
  auto& host = lifecycle();
  await(host.setActive(true));
  ASSERT_TRUE(published());
  const MonoTime ended = now();

  // Set before the endpoint ends, so that the restart meets the failure and the start after it
  // succeeds.
  failStarts(1, std::make_exception_ptr(TimeoutError("Iroh endpoint identity")));
  host.endpointEnded();
  EXPECT_FALSE(published()) << "withdrawn before any step runs";
  // The identity had already been published, yet the start goes stale: isCurrent covers the
  // endpoint's whole running time, not just the wait for its answer.
  EXPECT_FALSE(listener_->starts[0]->isCurrent()) << "the ended endpoint's start is stale";
  ASSERT_TRUE(runUntil([&] { return listener_->starts.size() == 2; }));
  EXPECT_EQ(listener_->starts[1]->at - ended, seconds(3));
  ASSERT_TRUE(runUntil([&] { return published(); }));
  EXPECT_EQ(gapBefore(2), seconds(6)) << "the failed restart was the second failure";
  // Stop and start of the activation, stop and start of the restart, the stop after its failure,
  // then stop and start of the second retry. The end of the endpoint adds no stop by itself.
  EXPECT_EQ(listener_->calls, (std::vector<std::string>{"stop", "start", "stop", "start", "stop", "stop", "start"}));
}

TEST_F(IrohHostLifecycleTest, an_ended_endpoint_while_switched_off_is_not_restarted) {
  auto& host = lifecycle();
  await(host.setActive(true));
  await(host.setActive(false));
  // A copy, so that it can be compared with the list after time has passed.
  const auto calls = listener_->calls;
  host.endpointEnded();
  // Ten minutes is far beyond the longest retry delay of 60 s, so a restart that had been
  // scheduled would show up here.
  advance(minutes(10));
  EXPECT_EQ(listener_->calls, calls);
  EXPECT_FALSE(published());
}

TEST_F(IrohHostLifecycleTest, after_dispose_nothing_changes) {
  struct Case {
    const char* from;
    bool running;
    bool retryPending;
  };
  // The three states dispose can meet: never started, running, and with a restart scheduled that
  // must be dropped.
  const std::vector<Case> cases = {
      {"off", false, false}, {"running", true, false}, {"waiting to retry", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    listener_ = std::make_shared<RecordingListener>();
    publications_.clear();
    statuses_.clear();
    auto& host = lifecycle();
    if (c.running) await(host.setActive(true));
    if (c.retryPending) host.endpointEnded();

    const auto disposed = host.dispose();
    // Checked before awaiting, so a running host has to be withdrawn by dispose itself and not by
    // its final step.
    EXPECT_FALSE(published());
    await(disposed);
    // Holds for the host that was never started as well: dispose queues a stop there too,
    // otherwise `calls` would be empty.
    EXPECT_EQ(listener_->calls.back(), "stop") << "the final step stops, keeping connections";
    const auto calls = listener_->calls;
    const auto publications = publications_.size();
    const auto statuses = statuses_;

    // After dispose each decision gets the final tail back. Callers can still await the result,
    // but no new step is queued.
    EXPECT_TRUE(host.setActive(true) == disposed);
    EXPECT_TRUE(host.setActive(false) == disposed);
    host.endpointEnded();
    EXPECT_TRUE(host.dispose() == disposed);
    // Long enough for any retry delay to expire, which shows that the restart pending in the last
    // case was cancelled.
    advance(minutes(10));
    EXPECT_EQ(listener_->calls, calls);
    EXPECT_EQ(publications_.size(), publications);
    EXPECT_EQ(statuses_, statuses);
    EXPECT_TRUE(host.isDisposed());
    EXPECT_FALSE(host.isActive());
  }
}

TEST_F(IrohHostLifecycleTest, a_failing_stop_does_not_stop_the_queue) {
  listener_->failingStops = 1;
  auto& host = lifecycle();
  const auto first = host.setActive(true);
  await(first);
  // The refused stop ends the step before its start, but the tail completes normally. An error in
  // it would otherwise reach whoever awaits the queue.
  EXPECT_FALSE(first.hasError());
  EXPECT_EQ(listener_->calls, (std::vector<std::string>{"stop"})) << "that step ended at its failed stop";
  EXPECT_FALSE(published());

  // Switching off first is needed, since the host still counts as active and a second
  // setActive(true) would queue nothing.
  await(host.setActive(false));
  await(host.setActive(true));
  EXPECT_TRUE(published()) << "later decisions still run";
}

TEST_F(IrohHostLifecycleTest, every_start_gets_a_fresh_epoch_of_the_fixed_form) {
  auto& host = lifecycle();
  await(host.setActive(true));
  host.endpointEnded();
  ASSERT_TRUE(runUntil([&] { return listener_->starts.size() == 2 && published(); }));
  for (const auto& start : listener_->starts) {
    const std::string& epoch = start->epoch;
    // rfind with position 0 can match only at the start, so this tests for a prefix without
    // searching the rest.
    ASSERT_EQ(epoch.rfind(kPrefix, 0), 0u) << epoch;
    const std::string random = epoch.substr(std::string(kPrefix).size());
    // 24 bytes in base64 make 24 / 3 * 4 = 32 characters with no padding, which is why the length
    // and the unpadded decoding below agree.
    EXPECT_EQ(random.size(), 32u) << epoch;
    EXPECT_EQ(random.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos)
        << epoch;
    const auto bytes = base64UrlDecodeUnpadded(random);
    ASSERT_TRUE(bytes.has_value()) << epoch;
    EXPECT_EQ(bytes->size(), 24u);
  }
  EXPECT_NE(listener_->starts[0]->epoch, listener_->starts[1]->epoch);
  EXPECT_EQ(publications_.back()->endpointEpoch, listener_->starts[1]->epoch);
}


// Only closes endpoints; the owner asks nothing else of its transport.
class ClosingTransport : public IrohTransport {
 public:
  enum class Close { answers, reportsFailure, throws, neverAnswers };
  Close behaviour = Close::answers;
  std::vector<std::shared_ptr<IrohEndpointHandle>> closed;

  Task<IrohOperationResult> closeEndpoint(std::shared_ptr<IrohEndpointHandle> endpoint) override {
    closed.push_back(endpoint);
    switch (behaviour) {
      case Close::answers:
        return answer(IrohOperationResult{});
      case Close::reportsFailure:
        return answer(IrohOperationResult{IrohTransportFailure{IrohTransportErrorKind::transportClosed, "gone"}});
      case Close::throws:
        return refuse();
      case Close::neverAnswers:
        break;
    }
    // Reached only for neverAnswers. Nothing completes `never_`, so the caller's own time limit
    // has to end the wait.
    return toTask(never_.future());
  }

  Task<IrohEndpointResult> startEndpoint(int, int) override { throw unused(); }
  Task<IrohIdentityResult> endpointIdentity(std::shared_ptr<IrohEndpointHandle>) override { throw unused(); }
  Stream<IrohConnectionResult> acceptConnections(std::shared_ptr<IrohEndpointHandle>) override { throw unused(); }
  Task<IrohConnectionResult> dial(std::shared_ptr<IrohEndpointHandle>, int, IrohBytes) override { throw unused(); }
  Stream<IrohTransportState> connectionEvents(std::shared_ptr<IrohConnectionHandle>) override { throw unused(); }
  Task<IrohStreamResult> openBi(std::shared_ptr<IrohConnectionHandle>) override { throw unused(); }
  Task<IrohStreamResult> acceptBi(std::shared_ptr<IrohConnectionHandle>) override { throw unused(); }
  Task<IrohOperationResult> write(std::shared_ptr<IrohBiStreamHandle>, IrohBytes) override { throw unused(); }
  Stream<IrohBytes> readBytes(std::shared_ptr<IrohBiStreamHandle>) override { throw unused(); }
  Task<IrohOperationResult> grantRead(std::shared_ptr<IrohBiStreamHandle>) override { throw unused(); }
  Task<IrohOperationResult> finish(std::shared_ptr<IrohBiStreamHandle>) override { throw unused(); }
  Task<IrohOperationResult> closeStream(std::shared_ptr<IrohBiStreamHandle>) override { throw unused(); }
  Task<IrohOperationResult> destroyStream(std::shared_ptr<IrohBiStreamHandle>) override { throw unused(); }
  Task<IrohOperationResult> closeConnection(std::shared_ptr<IrohConnectionHandle>) override { throw unused(); }
  Task<IrohDatagramStatus> sendDatagram(std::shared_ptr<IrohConnectionHandle>, IrohBytes) override {
    throw unused();
  }
  Task<IrohDatagramStatus> datagramStatus(std::shared_ptr<IrohConnectionHandle>) override { throw unused(); }
  Task<IrohOperationResult> allowRelayFallback(std::shared_ptr<IrohConnectionHandle>) override { throw unused(); }
  Stream<IrohBytes> readDatagrams(std::shared_ptr<IrohConnectionHandle>) override { throw unused(); }

 private:
  static Task<IrohOperationResult> answer(IrohOperationResult result) { co_return result; }
  // The unreachable co_return turns this into a coroutine, so the exception belongs to the
  // returned task, unlike the direct throws of the unused operations.
  static Task<IrohOperationResult> refuse() {
    throw IrohTransportException(IrohTransportFailure{IrohTransportErrorKind::ffiPanic, "close panicked"});
    co_return IrohOperationResult{};
  }
  static StateError unused() { return StateError("not used by the endpoint owner"); }
  Completer<IrohOperationResult> never_;
};

class IrohEndpointOwnerTest : public test::LoopTest {
 protected:
  // Takes the current `transport_`, so a test that needs another one has to replace it first. Each
  // owner gets its own handle, which lets `closed` show whose endpoint was closed.
  std::shared_ptr<IrohEndpointOwner> makeOwner() {
    return IrohEndpointOwner::create(transport_, std::make_shared<IrohEndpointHandle>());
  }
  std::shared_ptr<ClosingTransport> transport_ = std::make_shared<ClosingTransport>();
};

TEST_F(IrohEndpointOwnerTest, connections_outlive_the_retired_endpoint_until_the_last_one_ends) {
  // Steps on one owner, and how many closes of its endpoint follow each.
  struct Step {
    const char* what;
    std::function<void(IrohEndpointOwner&)> run;
    std::size_t closesAfter;
  };
  // Losing the last connection closes nothing while the endpoint is running, because new ones may
  // still arrive. Once retired with 3 and 4 open, it closes when 4 ends. The unknown id 9 must not
  // count as an ending, and the two repeats at the end must not close again.
  const std::vector<Step> steps = {
      {"accept two", [](IrohEndpointOwner& o) { o.addConnection(1); o.addConnection(2); }, 0},
      {"one ends while running", [](IrohEndpointOwner& o) { o.removeConnection(1); }, 0},
      {"the last ends while running", [](IrohEndpointOwner& o) { o.removeConnection(2); }, 0},
      {"accept again", [](IrohEndpointOwner& o) { o.addConnection(3); o.addConnection(4); }, 0},
      {"restart retires it", [](IrohEndpointOwner& o) { o.retire(); }, 0},
      {"an unknown one ends", [](IrohEndpointOwner& o) { o.removeConnection(9); }, 0},
      {"one ends", [](IrohEndpointOwner& o) { o.removeConnection(3); }, 0},
      {"the last ends", [](IrohEndpointOwner& o) { o.removeConnection(4); }, 1},
      {"it ends again", [](IrohEndpointOwner& o) { o.removeConnection(4); }, 1},
      {"retired again", [](IrohEndpointOwner& o) { o.retire(); }, 1},
  };
  const auto owner = makeOwner();
  for (const auto& step : steps) {
    step.run(*owner);
    // Lets a close begun by the step reach the transport before it is counted.
    runUntilIdle();
    EXPECT_EQ(transport_->closed.size(), step.closesAfter) << step.what;
  }
  EXPECT_EQ(transport_->closed.at(0), owner->endpoint());
  EXPECT_TRUE(owner->isRetired());
  EXPECT_TRUE(owner->isClosed());
}

TEST_F(IrohEndpointOwnerTest, a_retired_endpoint_without_connections_closes_at_once_and_only_once) {
  const auto owner = makeOwner();
  EXPECT_FALSE(owner->isClosed());
  owner->retire();
  // True straight after retire: isClosed says that the close has begun, while the future from
  // closing() says when it is over.
  EXPECT_TRUE(owner->isClosed());
  const auto closing = owner->closing();
  EXPECT_TRUE(owner->close() == closing) << "a later close gets the first one";
  await(closing);
  owner->close();
  runUntilIdle();
  EXPECT_EQ(transport_->closed.size(), 1u);
}

TEST_F(IrohEndpointOwnerTest, a_close_ends_within_four_seconds_whatever_the_transport_does) {
  struct Case {
    const char* name;
    ClosingTransport::Close behaviour;
    Duration endsAfter;
  };
  const std::vector<Case> cases = {
      {"answers", ClosingTransport::Close::answers, Duration(0)},
      {"reports a failure", ClosingTransport::Close::reportsFailure, Duration(0)},
      {"throws", ClosingTransport::Close::throws, Duration(0)},
      {"never answers", ClosingTransport::Close::neverAnswers, seconds(4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    transport_ = std::make_shared<ClosingTransport>();
    transport_->behaviour = c.behaviour;
    const auto owner = makeOwner();
    // An open connection does not hold back an explicit close. Only retire waits for connections
    // to end.
    owner->addConnection(7);
    const auto closing = owner->close();
    // The cases with Duration(0) must finish by running the loop alone, without moving the clock.
    // The silent transport is checked just before and at 4 s.
    if (c.endsAfter > Duration(0)) {
      advance(c.endsAfter - microseconds(1));
      EXPECT_FALSE(closing.isCompleted());
      advance(microseconds(1));
    }
    runUntilIdle();
    ASSERT_TRUE(closing.isCompleted());
    EXPECT_FALSE(closing.hasError()) << "close-time errors are ignored";
    EXPECT_EQ(transport_->closed.size(), 1u);
  }
}


class IrohEndpointOwnersTest : public IrohEndpointOwnerTest {
 protected:
  // The callback stores each change of the active endpoint, with nullptr standing for none.
  IrohEndpointOwners owners_{[this](const std::shared_ptr<IrohEndpointOwner>& active) { told_.push_back(active); }};
  std::vector<std::shared_ptr<IrohEndpointOwner>> told_;
};

TEST_F(IrohEndpointOwnersTest, a_restart_keeps_the_old_endpoints_connections_until_they_end) {
  const auto first = makeOwner();
  owners_.activate(first);
  first->addConnection(1);
  first->addConnection(2);

  // Keeping connections retires the active owner instead of closing it. It remains counted until
  // its last connection has ended.
  EXPECT_TRUE(owners_.stop(true).empty()) << "nothing to destroy while connections are kept";
  EXPECT_EQ(owners_.active(), nullptr);
  EXPECT_TRUE(first->isRetired());
  EXPECT_EQ(owners_.retiredCount(), 1u);

  const auto second = makeOwner();
  owners_.activate(second);
  first->removeConnection(1);
  runUntilIdle();
  EXPECT_TRUE(transport_->closed.empty()) << "one connection still uses it";
  first->removeConnection(2);
  runUntilIdle();
  EXPECT_EQ(transport_->closed, (std::vector<std::shared_ptr<IrohEndpointHandle>>{first->endpoint()}));
  // The owner leaves the retired set by itself once closed, so no further call on `owners_` is
  // needed to forget it.
  EXPECT_EQ(owners_.retiredCount(), 0u);
  EXPECT_EQ(owners_.active(), second);
  EXPECT_FALSE(second->isRetired());
  // Only changes of the active endpoint are told. The old endpoint's later close does not appear.
  EXPECT_EQ(told_, (std::vector<std::shared_ptr<IrohEndpointOwner>>{first, nullptr, second}));
}

TEST_F(IrohEndpointOwnersTest, a_replaced_endpoint_without_connections_closes_at_once) {
  const auto first = makeOwner();
  const auto second = makeOwner();
  owners_.activate(first);
  owners_.activate(second);
  runUntilIdle();
  EXPECT_TRUE(first->isRetired());
  EXPECT_EQ(transport_->closed, (std::vector<std::shared_ptr<IrohEndpointHandle>>{first->endpoint()}));
  // Replacing goes directly from the first to the second, with no nullptr in between as there is
  // after a stop.
  EXPECT_EQ(told_, (std::vector<std::shared_ptr<IrohEndpointOwner>>{first, second}));
}

TEST_F(IrohEndpointOwnersTest, a_full_stop_closes_every_endpoint_and_hands_back_their_connections) {
  const auto retired = makeOwner();
  owners_.activate(retired);
  retired->addConnection(1);
  owners_.stop(true);
  const auto running = makeOwner();
  owners_.activate(running);
  running->addConnection(2);
  running->addConnection(3);

  auto dropped = owners_.stop(false);
  // Sorted because the test does not rely on the order in which the endpoints hand back their
  // connections.
  std::sort(dropped.begin(), dropped.end());
  // Contains connection 1 of the endpoint retired earlier as well as 2 and 3 of the running one,
  // so the caller gets everything it has to drop in one list.
  EXPECT_EQ(dropped, (std::vector<IrohEndpointOwner::ConnectionId>{1, 2, 3}));
  runUntilIdle();
  EXPECT_EQ(transport_->closed.size(), 2u);
  EXPECT_TRUE(retired->isClosed());
  EXPECT_TRUE(running->isClosed());
  EXPECT_EQ(owners_.retiredCount(), 0u);
  EXPECT_EQ(told_.back(), nullptr);

  // The listener then drops the connections; nothing closes twice.
  for (const auto connection : dropped) (connection == 1 ? retired : running)->removeConnection(connection);
  runUntilIdle();
  EXPECT_EQ(transport_->closed.size(), 2u);
  EXPECT_TRUE(owners_.stop(false).empty());
  // The four are the first activation, its stop, the second activation and the full stop. The
  // extra stop just above found nothing active and added none.
  EXPECT_EQ(told_.size(), 4u) << "a stop without an active endpoint tells nobody";
}

}  // namespace
}  // namespace vessa
