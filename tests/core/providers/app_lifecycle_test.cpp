/*
 * Checks how window facts become a lifecycle state, and how AppLifecycle stores that state and
 * tells its listeners. The mapping is a function of three flags. The holder starts without a state
 * and notifies on real changes for as long as a listener is registered.
 */
#include "core/providers/app_lifecycle.h"

#include <gtest/gtest.h>

#include <vector>

namespace vessa {
namespace {

TEST(AppLifecycleTest, window_state_maps_to_lifecycle_state) {
  struct Case {
    bool mapped;
    bool focused;
    bool shuttingDown;
    AppLifecycleState expected;
  };
  // Shutting down outranks the other flags, and an unmapped window is hidden even if it still
  // claims focus. Focus matters just for a mapped window.
  const Case cases[] = {
      {true, true, false, AppLifecycleState::resumed},
      {true, false, false, AppLifecycleState::inactive},
      {false, false, false, AppLifecycleState::hidden},
      {false, true, false, AppLifecycleState::hidden},
      {true, true, true, AppLifecycleState::detached},
      {false, false, true, AppLifecycleState::detached},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lifecycleStateFor(c.mapped, c.focused, c.shuttingDown), c.expected)
        << "mapped=" << c.mapped << " focused=" << c.focused << " shuttingDown=" << c.shuttingDown;
  }
}

TEST(AppLifecycleTest, listeners_hear_changes_only_until_removed) {
  AppLifecycle lifecycle;
  EXPECT_FALSE(lifecycle.state().has_value());
  std::vector<AppLifecycleState> heard;
  // The listener reads the state back from the holder, so the new value must be stored before
  // listeners are called.
  auto registration = lifecycle.addListener([&] { heard.push_back(*lifecycle.state()); });
  lifecycle.set(AppLifecycleState::resumed);
  lifecycle.set(AppLifecycleState::resumed);
  lifecycle.set(AppLifecycleState::hidden);
  registration.remove();
  // The state still changes after the removal, but the list of heard states must not grow.
  lifecycle.set(AppLifecycleState::detached);
  EXPECT_EQ(heard, (std::vector<AppLifecycleState>{AppLifecycleState::resumed, AppLifecycleState::hidden}));
  EXPECT_EQ(lifecycle.state(), AppLifecycleState::detached);
}

}  // namespace
}  // namespace vessa
