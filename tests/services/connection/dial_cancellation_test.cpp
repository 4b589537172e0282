/*
 * Exercises the cancellation token that a dial carries in its async context: finding it from
 * inside the dial, tripping it by an explicit cancel or a deadline, and ending a wait on other
 * work early. Time is virtual, so advance() makes a deadline pass without real waiting. The token
 * held by a test and the one seen in the dial share one state, so a cancel from outside reaches a
 * task that is already running.
 */
#include "services/connection/dial_cancellation.h"

#include <gtest/gtest.h>

#include <string>

#include "core/async/async.h"
#include "core/base/errors.h"
#include "support/loop_test.h"

namespace vessa {
namespace {

class SshDialCancellationTest : public test::LoopTest {};

std::string failureText(const std::exception_ptr& error) { return error ? describeError(error) : "none"; }

TEST_F(SshDialCancellationTest, is_carried_by_the_context_of_the_dial_across_awaits_and_absent_outside) {
  EXPECT_FALSE(SshDialCancellation::current().has_value());
  SshDialCancellation token;
  auto body = []() -> Task<bool> {
    co_await sleep(seconds(1));
    auto seen = SshDialCancellation::current();
    co_return seen.has_value() && seen->isCancelled();
  };
  // The task outlives the call to run(): the check below looks at the caller's context while the
  // body still has its one second sleep ahead.
  auto running = SshDialCancellation::run(token, [&body] { return callKeepingAlive(body).start(); });
  EXPECT_FALSE(SshDialCancellation::current().has_value());
  token.cancel();
  // The token seen inside is the same state: it reads the cancellation.
  EXPECT_TRUE(await(running));
}

TEST_F(SshDialCancellationTest, a_passed_deadline_cancels_with_the_deadline_error_and_runs_the_callbacks_once) {
  SshDialCancellation token;
  int called = 0;
  auto keep = token.onCancel([&called] { ++called; });
  token.addDeadline(now() + seconds(5));
  // Four seconds leave the deadline one second away, and the next second lands exactly on it, so
  // reaching the deadline already counts as passing it.
  advance(seconds(4));
  EXPECT_FALSE(token.isCancelled());
  EXPECT_EQ(called, 0);
  advance(seconds(1));
  EXPECT_TRUE(token.isCancelled());
  EXPECT_EQ(called, 1);
  EXPECT_EQ(failureText(token.error()), "Timed out: SSH dial deadline exceeded");
  // Only the first cancellation counts.
  token.cancel();
  EXPECT_EQ(called, 1);
  EXPECT_EQ(failureText(token.error()), "Timed out: SSH dial deadline exceeded");
}

TEST_F(SshDialCancellationTest, on_cancel_runs_at_once_when_already_cancelled_and_a_removed_callback_never_runs) {
  SshDialCancellation token;
  int removedCalls = 0;
  int keptCalls = 0;
  auto remove = token.onCancel([&removedCalls] { ++removedCalls; });
  auto keep = token.onCancel([&keptCalls] { ++keptCalls; });
  remove();
  token.cancel();
  EXPECT_EQ(removedCalls, 0);
  EXPECT_EQ(keptCalls, 1);
  EXPECT_EQ(failureText(token.error()), "Bad state: SSH dial cancelled");

  int late = 0;
  // The callback runs inside onCancel() itself, as late is read right after without turning the
  // loop.
  token.onCancel([&late] { ++late; });
  EXPECT_EQ(late, 1);
}

TEST_F(SshDialCancellationTest, wait_gives_the_outcome_or_fails_with_the_token_error_whichever_is_first) {
  {
    SshDialCancellation token;
    Completer<int> work;
    auto waiting = token.wait(work.future()).start();
    work.complete(7);
    EXPECT_EQ(await(waiting), 7);
  }
  {
    SshDialCancellation token;
    Completer<int> work;
    auto waiting = token.wait(work.future()).start();
    work.completeError(std::make_exception_ptr(ArgumentError("bad port")));
    EXPECT_THROW(await(waiting), ArgumentError);
  }
  {
    SshDialCancellation token;
    Completer<int> work;
    const auto started = now();
    token.addDeadline(started + seconds(3));
    auto waiting = token.wait(work.future()).start();
    // Nothing completes the work here, so the wait can end only through the deadline, 3 s after
    // started.
    runUntil([&] { return waiting.isCompleted(); });
    EXPECT_EQ(now() - started, seconds(3));
    EXPECT_THROW(waiting.value(), TimeoutError);
    // The work finishing afterwards changes nothing.
    work.complete(1);
    runUntilIdle();
  }
  {
    SshDialCancellation token;
    // Cancelled before the wait begins, with an error of the test's own: the wait must fail with
    // that error and not with the default one.
    token.cancel(std::make_exception_ptr(CancelledError("lost the race")));
    auto waiting = token.wait(Completer<int>().future()).start();
    EXPECT_THROW(await(waiting), CancelledError);
  }
}

}  // namespace
}  // namespace vessa
