/*
 * Checks when a read of an agent's pane is worth telling listeners about, and how long the turn it
 * showed still counts. Reads are recorded with an explicit instant, so these tests never move the
 * clock. The live status and the context pressure are separate notifiers, but both keep quiet when
 * a read brings nothing new.
 */
#include "state/observation/agent_live_status.h"

#include <gtest/gtest.h>

#include "core/providers/provider_container.h"
#include "support/loop_test.h"

namespace vessa {
namespace {

const AgentLiveKey kKey{.sessionKey = {.agent = AgentKind::claude, .hostId = "h", .sessionId = "s"},
                        .terminalSessionId = "rt-1"};

// Phase and activity are fixed, so two states differ only in their elapsed time.
AgentTurnState working(ChatDuration elapsed) {
  return {.elapsed = elapsed, .phase = AgentTurnPhase::working, .activity = "Pondering"};
}

class AgentLiveStatusNotifierTest : public test::LoopTest {
 protected:
  AgentLiveStatusNotifierTest() : notifier_(container_.read(agentLiveStatusProvider.notifier())) {
    subscription_ = container_.listen(agentLiveStatusProvider, [this](const auto&, const auto&) { ++changes_; });
  }

  ProviderContainer container_;
  std::shared_ptr<AgentLiveStatusNotifier> notifier_;
  ProviderSubscription subscription_;
  int changes_ = 0;
};

TEST_F(AgentLiveStatusNotifierTest, an_unchanged_read_moves_the_read_time_without_telling_anyone) {
  const Instant start = clock().now();
  notifier_->record(kKey, std::nullopt, start, working(std::chrono::seconds(10)));
  ASSERT_EQ(changes_, 1);

  // The pane's counter moved less than a second: the same turn.
  notifier_->record(kKey, std::nullopt, start + std::chrono::seconds(2), working(std::chrono::milliseconds(10900)));
  EXPECT_EQ(changes_, 1);
  EXPECT_EQ(notifier_->lastObservedAt(kKey), start + std::chrono::seconds(2));

  // Elapsed times differ by whole seconds: 10.9 after 10 is still second 10 and stays quiet, 11 is
  // the next one and is published.
  notifier_->record(kKey, std::nullopt, start + std::chrono::seconds(4), working(std::chrono::seconds(11)));
  EXPECT_EQ(changes_, 2);

  notifier_->forget(kKey);
  EXPECT_EQ(changes_, 3);
  EXPECT_FALSE(notifier_->lastObservedAt(kKey));
  EXPECT_FALSE(container_.read(agentLiveStatusProvider)->contains(kKey));
}

TEST_F(AgentLiveStatusNotifierTest, a_turn_counts_for_thirty_seconds_after_the_last_read) {
  const Instant start = clock().now();
  notifier_->record(kKey, std::nullopt, start, working(std::chrono::seconds(3)));
  // The same turn again, 20 seconds later. It publishes no new value but renews the read time, so
  // the limit runs from here and ends 50 seconds after the start.
  const Instant read = start + std::chrono::seconds(20);
  notifier_->record(kKey, std::nullopt, read, working(std::chrono::seconds(3)));

  EXPECT_EQ(notifier_->turnFor(kKey, read + std::chrono::seconds(30)), working(std::chrono::seconds(3)));
  // Exactly 30 seconds still counts; one microsecond more does not.
  EXPECT_FALSE(notifier_->turnFor(kKey, read + std::chrono::microseconds(30'000'001)));
  // A turn belongs to one terminal, so another terminal of the same session has none.
  EXPECT_FALSE(notifier_->turnFor(AgentLiveKey{kKey.sessionKey, "other"}, read));
}

TEST(AgentContextPressureNotifier, a_read_without_pressure_differs_from_no_read) {
  // This is a plain test without the loop fixture, so it brings its own loop. Declared before the
  // container, it is destroyed after it.
  test::LoopDriver driver;
  ProviderContainer container;
  auto notifier = container.read(agentContextPressureProvider.notifier());
  int changes = 0;
  auto subscription = container.listen(agentContextPressureProvider, [&](const auto&, const auto&) { ++changes; });

  // The first read is published even though it found no pressure: the key now exists with an empty
  // value, where an unread terminal has no key. Repeating it changes nothing.
  notifier->record(kKey, std::nullopt);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(container.read(agentContextPressureProvider)->at(kKey), std::nullopt);
  notifier->record(kKey, std::nullopt);
  EXPECT_EQ(changes, 1);
  notifier->record(kKey, ContextPressure{.low = true, .remainingPercent = 8});
  EXPECT_EQ(changes, 2);
}

}  // namespace
}  // namespace vessa
