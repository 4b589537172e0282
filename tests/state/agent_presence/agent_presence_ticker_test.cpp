/*
 * Runs the ticker on the test loop's clock and counts callbacks, to show how a change of presence
 * affects the timer already running.
 */
#include "state/agent_presence/agent_presence_ticker.h"

#include <gtest/gtest.h>

#include "support/loop_test.h"

namespace vessa {
namespace {

AgentPresence presenceOf(AgentPresenceKind kind) {
  AgentPresence presence;
  presence.presenceKind = kind;
  return presence;
}

class AgentPresenceTickerTest : public test::LoopTest {
 protected:
  AgentPresenceTicker ticker_;
  int ticks_ = 0;
};

TEST_F(AgentPresenceTickerTest, ticks_every_second_while_working_and_every_30_s_otherwise) {
  ticker_.start(presenceOf(AgentPresenceKind::working), [this] { ++ticks_; });
  advance(seconds(3));
  EXPECT_EQ(ticks_, 3);
  // This falls exactly on the third tick, so the 30 s count from here; 29 s and then 1 s pin the
  // limit from both sides.
  ticker_.update(presenceOf(AgentPresenceKind::idle));
  EXPECT_EQ(ticker_.interval(), Duration(seconds(30)));
  advance(seconds(29));
  EXPECT_EQ(ticks_, 3);
  advance(seconds(1));
  EXPECT_EQ(ticks_, 4);
  ticker_.stop();
  advance(minutes(5));
  EXPECT_EQ(ticks_, 4);
  EXPECT_EQ(ticker_.interval(), std::nullopt);
}

TEST_F(AgentPresenceTickerTest, idle_to_working_rearms_at_once_and_idle_to_disconnected_keeps_the_rhythm) {
  ticker_.start(presenceOf(AgentPresenceKind::idle), [this] { ++ticks_; });
  advance(seconds(20));
  // Both kinds tick every 30 s, so the timer is kept: 20 s and 10 s complete it. Rearming here
  // would delay the tick to 50 s.
  ticker_.update(presenceOf(AgentPresenceKind::disconnected));
  advance(seconds(10));
  EXPECT_EQ(ticks_, 1) << "the 30 s timer kept running across the change";

  ticker_.update(presenceOf(AgentPresenceKind::working));
  EXPECT_EQ(ticker_.interval(), Duration(seconds(1)));
  // The old timer would have waited another 30 s.
  advance(seconds(1));
  EXPECT_EQ(ticks_, 2);
}

}  // namespace
}  // namespace vessa
