/*
 * Checks that set hands back the same handler that becomes the current one, and that clear acts
 * only when given that one, so an older frame may go after a newer one took over.
 */
#include "state/virtual_display/display_app_launch.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

TEST(DisplayAppLaunchRegistry, a_frame_clears_only_the_handler_it_set) {
  DisplayAppLaunchRegistry registry;
  const auto first = registry.set({.floatingDisplayOpen = [] { return false; }});
  const auto second = registry.set({.floatingDisplayOpen = [] { return true; }});
  registry.clear(first);
  ASSERT_EQ(registry.handler(), second) << "the older frame going leaves the newer one's handler";
  EXPECT_TRUE(registry.handler()->floatingDisplayOpen());
  registry.clear(second);
  EXPECT_EQ(registry.handler(), nullptr);
}

}  // namespace
}  // namespace vessa
