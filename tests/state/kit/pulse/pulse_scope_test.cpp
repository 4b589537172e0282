/*
 * Ties the shared pulse tick to the application's life cycle through the provider container: a
 * hundred listeners hear one timer, hiding the application stops it and resuming starts it again.
 */
#include "state/kit/pulse/pulse_scope.h"

#include <gtest/gtest.h>

#include "core/providers/provider_container.h"
#include "support/loop_test.h"

namespace vessa {
namespace {

class PulseScopeTest : public test::LoopTest {};

TEST_F(PulseScopeTest, a_hundred_spinners_share_one_timer_that_stops_while_the_application_is_hidden) {
  ProviderContainer container;
  auto lifecycle = container.read(appLifecycleProvider);
  lifecycle->set(AppLifecycleState::resumed);
  auto tick = container.read(pulseTickProvider);
  std::vector<PulseTick::Subscription> spinners;
  int heard = 0;
  for (int i = 0; i < 100; ++i) spinners.push_back(tick->listen([&](std::int64_t) { ++heard; }));
  // One tick interval passes, so a timer for each spinner could not be told apart by time, only by
  // the running state checked below.
  advance(milliseconds(100));
  EXPECT_EQ(heard, 100) << "one tick, heard by every spinner";
  lifecycle->set(AppLifecycleState::hidden);
  EXPECT_FALSE(tick->running());
  advance(seconds(1));
  EXPECT_EQ(heard, 100);
  lifecycle->set(AppLifecycleState::inactive);
  EXPECT_FALSE(tick->running()) << "inactive changes nothing";
  lifecycle->set(AppLifecycleState::resumed);
  EXPECT_TRUE(tick->running());
  // Destroying the subscriptions ends the listening, and the timer stops with the last one.
  spinners.clear();
  EXPECT_FALSE(tick->running());
}

}  // namespace
}  // namespace vessa
