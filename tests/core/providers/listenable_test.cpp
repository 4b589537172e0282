/*
 * Covers the small signalling types: value notifiers and their registrations, a change counter
 * that can be awaited, cancellation tokens and generation marks. Registrations own the link to a
 * callback, so dropping or removing one ends its calls. The waiting tests run on the fixture's
 * clock, which advance() moves without real delay.
 */
#include "core/providers/listenable.h"

#include <gtest/gtest.h>

#include "core/async/cancellation.h"
#include "support/loop_test.h"

namespace vessa {
namespace {

class ListenableTest : public test::LoopTest {};

TEST_F(ListenableTest, value_notifier_notifies_only_on_change_and_in_order) {
  ValueNotifier<bool> visible(true);
  std::vector<std::string> calls;
  auto a = visible.addListener([&] { calls.push_back("a"); });
  auto b = visible.addListener([&] { calls.push_back("b"); });
  visible.setValue(true);
  EXPECT_TRUE(calls.empty());
  visible.setValue(false);
  EXPECT_EQ(calls, (std::vector<std::string>{"a", "b"}));
  b.remove();
  visible.setValue(true);
  EXPECT_EQ(calls, (std::vector<std::string>{"a", "b", "a"}));
}

TEST_F(ListenableTest, listener_may_remove_another_while_being_notified) {
  ValueNotifier<int> value(0);
  ListenerRegistration second;
  int secondCalls = 0;
  // The first listener removes the second while the notification is already under way. The
  // notifier must check that an entry is still registered right before calling it, not just when
  // the round starts.
  auto first = value.addListener([&] { second.remove(); });
  second = value.addListener([&] { ++secondCalls; });
  value.setValue(1);
  EXPECT_EQ(secondCalls, 0);
  EXPECT_FALSE(value.hasListeners() && secondCalls > 0);
}

// The registration outlives the notifier it came from, so remove() must cope with a list that is
// gone.
TEST_F(ListenableTest, registration_outliving_its_notifier_is_harmless) {
  ListenerRegistration registration;
  {
    ValueNotifier<int> value(0);
    registration = value.addListener([] {});
  }
  registration.remove();
  SUCCEED();
}

TEST_F(ListenableTest, change_counter_wait_sees_changes_made_before_the_wait) {
  ChangeCounter counter;
  // The caller takes the value first and passes it to the wait. A bump in between makes the two
  // differ, so the wait ends at once and the change is not missed.
  auto seen = counter.value();
  counter.bump();
  EXPECT_TRUE(run(counter.waitForChange(seen)));
}

TEST_F(ListenableTest, change_counter_wait_times_out_or_wakes_on_bump) {
  ChangeCounter counter;
  auto timedOut = counter.waitForChange(counter.value(), seconds(3)).start();
  advance(seconds(3));
  EXPECT_FALSE(timedOut.value());

  // The bump comes after one of the twenty seconds. The unused time limit must be cancelled then,
  // or its timer would stay pending.
  auto woken = counter.waitForChange(counter.value(), seconds(20)).start();
  advance(seconds(1));
  counter.bump();
  runUntilIdle();
  EXPECT_TRUE(woken.value());
  EXPECT_EQ(clock().pendingTimers(), 0u) << "the time limit must not linger";
}

TEST_F(ListenableTest, cancellation_callbacks_run_once_and_unregister) {
  CancellationSource source;
  int calls = 0;
  auto kept = source.token().onCancel([&] { ++calls; });
  {
    // This registration ends with the block, before cancel(), so its 100 must not appear in the
    // count.
    auto dropped = source.token().onCancel([&] { calls += 100; });
  }
  source.cancel();
  source.cancel();
  EXPECT_EQ(calls, 1);
  int late = 0;
  auto afterwards = source.token().onCancel([&] { ++late; });
  EXPECT_EQ(late, 1) << "registering on a cancelled token runs at once";
  auto whenCancelled = source.token().whenCancelled();
  runUntilIdle();
  EXPECT_TRUE(whenCancelled.isCompleted());
}

TEST_F(ListenableTest, generation_marks_older_work_stale) {
  Generation generation;
  // Work remembers the mark it got at its start. Taking a newer mark makes the older one stale,
  // with no need to reach the older work.
  auto first = generation.next();
  auto second = generation.next();
  EXPECT_FALSE(generation.isCurrent(first));
  EXPECT_TRUE(generation.isCurrent(second));
}

}  // namespace
}  // namespace vessa
