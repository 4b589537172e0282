#include "state/discovery/live_session_activity.h"

#include <gtest/gtest.h>

#include "core/provider_container.h"

namespace vessa {
namespace {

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
  notifier->publish(key, SessionActivity{.at = minute(4)});
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(container.read(liveSessionActivityProvider)->at(key), working);

  const SessionActivity sameTime{.at = minute(5), .replyPreview = "done"};
  notifier->publish(key, sameTime);
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(container.read(liveSessionActivityProvider)->at(key), sameTime);
  notifier->publish(key, sameTime);
  EXPECT_EQ(changes, 2);

  notifier->publish(AgentSessionKey{.agent = AgentKind::pi, .hostId = "h", .piFlavor = PiFlavor::omp, .sessionId = "s"},
                    SessionActivity{});
  EXPECT_EQ(container.read(liveSessionActivityProvider)->size(), 2u);
}

}  // namespace
}  // namespace vessa
