/*
 * Feeds compaction markers to the notifier and follows what it publishes for each terminal. A
 * marker carries its start by the host's clock, and each record call passes the host's time along,
 * which lets the notifier shift the start onto the local clock. The host runs seven minutes ahead
 * in these tests, so an unshifted time would stand out. Listener calls are counted to tell a
 * published change from a read that merely refreshed the time of observation.
 */
#include "state/observation/agent_compaction_notifier.h"

#include <gtest/gtest.h>

#include "core/providers/provider_container.h"
#include "support/loop_test.h"

namespace vessa {
namespace {

const AgentLiveKey kKey{.sessionKey = {.agent = AgentKind::claude, .hostId = "h", .sessionId = "s"},
                        .terminalSessionId = "rt-1"};

class AgentCompactionNotifierTest : public test::LoopTest {
 protected:
  AgentCompactionNotifierTest() : notifier_(container_.read(agentCompactionProvider.notifier())) {
    subscription_ = container_.listen(agentCompactionProvider, [this](const auto&, const auto&) { ++changes_; });
  }

  const AgentCompactions& compactions() { return *container_.read(agentCompactionProvider); }
  Instant localNow() { return clock().now(); }
  // The host's clock runs seven minutes ahead of this device's.
  Instant hostNow() { return localNow() + minutes(7); }
  // A marker is the trigger word, a space and the start in whole epoch seconds by the host's
  // clock. With the host at 1800000030 and 30 seconds before, that gives "manual 1800000000".
  std::string markerStartedBefore(const std::string& trigger, Duration before) {
    return trigger + " " + std::to_string((hostNow() - before).millisecondsSinceEpoch() / 1000);
  }

  ProviderContainer container_;
  std::shared_ptr<AgentCompactionNotifier> notifier_;
  ProviderSubscription subscription_;
  int changes_ = 0;
};

TEST_F(AgentCompactionNotifierTest, a_marker_is_moved_onto_the_local_clock_and_published_once) {
  const std::string marker = markerStartedBefore("manual", seconds(30));
  notifier_->record(kKey, hostNow(), marker);
  ASSERT_EQ(changes_, 1);
  const auto& observation = compactions().at(kKey);
  ASSERT_TRUE(observation);
  EXPECT_EQ(observation->trigger, CompactionTrigger::manual);
  // With local time 12:00:00 the host reads 12:07:00 and the marker says 12:06:30. Taking off the
  // seven minutes gives 11:59:30, which is 30 seconds ago.
  EXPECT_EQ(localNow() - observation->startedAt, seconds(30));

  advance(seconds(2));
  notifier_->record(kKey, hostNow(), marker);
  EXPECT_EQ(changes_, 1) << "the same marker again changes nothing";
  EXPECT_EQ(notifier_->observedAt(kKey), localNow()) << "but tells when it was seen";
}

TEST_F(AgentCompactionNotifierTest, a_cleared_or_stale_marker_leaves_an_explicit_absence) {
  notifier_->record(kKey, hostNow(), std::nullopt);
  // Eleven minutes old counts as stale and is treated like no marker; the one started five seconds
  // ago below is accepted.
  notifier_->record(kKey, hostNow(), markerStartedBefore("auto", minutes(11)));
  EXPECT_EQ(changes_, 0) << "no observation yet, none published";
  EXPECT_FALSE(compactions().contains(kKey));

  notifier_->record(kKey, hostNow(), markerStartedBefore("auto", seconds(5)));
  ASSERT_EQ(changes_, 1);
  EXPECT_EQ(compactions().at(kKey)->trigger, CompactionTrigger::automatic);

  // Once something was observed, its end is published as a key holding no value. Before that the
  // key is missing altogether, and readers can tell the two apart.
  notifier_->record(kKey, hostNow(), std::nullopt);
  EXPECT_EQ(changes_, 2);
  ASSERT_TRUE(compactions().contains(kKey));
  EXPECT_EQ(compactions().at(kKey), std::nullopt);
}

TEST_F(AgentCompactionNotifierTest, clear_forgets_the_key_so_the_same_marker_counts_again) {
  const std::string marker = markerStartedBefore("auto", seconds(5));
  // Shares the session and differs only in the terminal, so clearing by session would wrongly
  // remove it too.
  const AgentLiveKey other{kKey.sessionKey, "rt-2"};
  notifier_->record(kKey, hostNow(), marker);
  notifier_->record(other, hostNow(), marker);
  ASSERT_EQ(changes_, 2);

  notifier_->clear(kKey);
  EXPECT_EQ(changes_, 3);
  EXPECT_FALSE(compactions().contains(kKey));
  EXPECT_TRUE(compactions().contains(other)) << "another terminal of the same session";
  EXPECT_EQ(notifier_->observedAt(kKey), std::nullopt);
  // Nothing is left under the key, so a second clear publishes nothing.
  notifier_->clear(kKey);
  EXPECT_EQ(changes_, 3);

  // The identical marker would be ignored as a repeat had clear kept its memory of it.
  notifier_->record(kKey, hostNow(), marker);
  EXPECT_EQ(changes_, 4);
  EXPECT_TRUE(compactions().at(kKey));
}

}  // namespace
}  // namespace vessa
