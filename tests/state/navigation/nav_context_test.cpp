#include "state/navigation/nav_context.h"

#include <gtest/gtest.h>

#include "../projects/projects_fixture.h"

namespace vessa {
namespace {

class NavContextTest : public test::ProjectsTest<> {
 protected:
  NavContext context() { return *watched(navFinalProvider); }
};

TEST_F(NavContextTest, selecting_an_agent_session_by_navigation_opens_it_in_its_project) {
  EXPECT_EQ(context(), NavContext{}) << "nothing active yet";
  ASSERT_TRUE(runUntil([&] { return *watched(navigationProfileIdProvider) == "local"; }));
  auto& tabs = *container_->read(tabsProvider);
  run(tabs.selectByNavigation("p1", "session-1"));
  ASSERT_TRUE(runUntil([&] { return context().selectedSessionId == "session-1"; }));
  const NavContext first = context();
  EXPECT_EQ(first.activeProjectId, "p1");
  EXPECT_EQ(first.activeNavItemKind, "project");
  EXPECT_EQ(first.selectedSessionKind, "agent");
  EXPECT_EQ(first.sessionListFilter, "all");

  run(tabs.selectByNavigation("p2", "session-2"));
  ASSERT_TRUE(runUntil([&] { return context().selectedSessionId == "session-2"; }));
  EXPECT_EQ(context().activeProjectId, "p2");
  const auto stored = run(database().projectNavigationState("local", "p1"));
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->selectedSessionId, "session-1") << "each project keeps its own selection";
  EXPECT_FALSE(stored->localPendingSync) << "a signed-out navigation is not uploaded";
}

}  // namespace
}  // namespace vessa
