/*
 * Checks how live activities are merged per session key: an entry with a later or equal time
 * replaces the stored one, an older one is dropped, and listeners hear about a publish only if the
 * stored map changed. The counter in each test is read right after a publish, so the notification
 * has to arrive synchronously.
 */
#include "state/discovery/live_session_activity.h"

#include <gtest/gtest.h>

#include "core/providers/provider_container.h"

namespace vessa {
namespace {

// Minutes count from one fixed base, so minute(5) lies 300 seconds past it and a larger argument
// is a later time.
Instant minute(int value) { return Instant::fromSecondsSinceEpoch(1772366400 + value * 60); }

TEST(LiveSessionActivity, keeps_the_later_activity_and_wakes_only_on_change) {
  ProviderContainer container;
  int changes = 0;
  auto subscription = container.listen(liveSessionActivityProvider, [&](const auto&, const auto&) { ++changes; });
  auto notifier = container.read(liveSessionActivityProvider.notifier());
  const AgentSessionKey key{.agent = AgentKind::claude, .hostId = "h", .sessionId = "s"};
  const SessionActivity working{.state = SessionActivityState::working, .at = minute(5), .reason = "Thinking"};

  notifier->publish(key, working);
  EXPECT_EQ(changes, 1);
  // Minute 4 is before the stored minute 5, so neither the entry nor the counter may move.
  notifier->publish(key, SessionActivity{.at = minute(4)});
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(container.read(liveSessionActivityProvider)->at(key), working);

  // On a tie the newcomer wins as a whole: the reason "Thinking" is gone afterwards, not merged
  // with the preview.
  const SessionActivity sameTime{.at = minute(5), .replyPreview = "done"};
  notifier->publish(key, sameTime);
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(container.read(liveSessionActivityProvider)->at(key), sameTime);
  notifier->publish(key, sameTime);
  EXPECT_EQ(changes, 2);

  // Host and session id equal those of the first key, so the second entry proves that the agent
  // kind and flavour are part of the identity.
  notifier->publish(AgentSessionKey{.agent = AgentKind::pi, .hostId = "h", .piFlavor = PiFlavor::omp, .sessionId = "s"},
                    SessionActivity{});
  EXPECT_EQ(container.read(liveSessionActivityProvider)->size(), 2u);
}

TEST(LiveSessionActivity, a_batch_keeps_later_stored_activities_and_changes_once) {
  ProviderContainer container;
  int changes = 0;
  auto subscription = container.listen(liveSessionActivityProvider, [&](const auto&, const auto&) { ++changes; });
  auto notifier = container.read(liveSessionActivityProvider.notifier());
  const AgentSessionKey a{.agent = AgentKind::claude, .hostId = "h", .sessionId = "a"};
  const AgentSessionKey b{.agent = AgentKind::claude, .hostId = "h", .sessionId = "b"};
  const SessionActivity live{.state = SessionActivityState::working, .at = minute(9), .reason = "Thinking"};
  notifier->publish(a, live);
  ASSERT_EQ(changes, 1);

  // One batch mixes both outcomes: a keeps minute 9 over minute 3 while b is new, which together
  // count as one change.
  notifier->publishAll({{a, SessionActivity{.at = minute(3)}}, {b, SessionActivity{.at = minute(3)}}});
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(container.read(liveSessionActivityProvider)->at(a), live);
  EXPECT_EQ(container.read(liveSessionActivityProvider)->at(b), SessionActivity{.at = minute(3)});

  // Neither a repeated batch nor an empty one alters the map, so listeners stay quiet.
  notifier->publishAll({{a, SessionActivity{.at = minute(3)}}, {b, SessionActivity{.at = minute(3)}}});
  notifier->publishAll({});
  EXPECT_EQ(changes, 2);
}

}  // namespace
}  // namespace vessa
