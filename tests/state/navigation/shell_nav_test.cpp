/*
 * Drives the shell's navigation operations against a real database and checks the state that comes
 * back from storage. A write made through nav() lands in the stored row of the "local" profile and
 * returns through the row's stream into the watched provider. The helper after() waits for that
 * round trip, so the expectations compare settled states. SetUp stores p1, the one project these
 * tests can select.
 */
#include "state/navigation/shell_nav.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "state/settings/device_preferences.h"
#include "../projects/projects_fixture.h"

namespace vessa {
namespace {

// The frame's navigation over the real writer and a real database, signed
// out, so every write is the device's own.
class ShellNavTest : public test::ProjectsTest<> {
 protected:
  void SetUp() override {
    test::ProjectsTest<>::SetUp();
    run(database().upsertProject({"p1", "App", "local", "/w/app", std::nullopt, std::nullopt}, "local", false));
    watched(shellNavProvider);
  }
  ShellNav& nav() { return *container_->read(shellNavProvider.notifier()); }
  // The state once the stored row has come back through the stream.
  ShellNavState after(Task<void> write) {
    // The write must finish first: the row read next is the target that the provider is then
    // awaited against.
    run(std::move(write));
    const auto row = run(database().activeNavigationState("local"));
    EXPECT_TRUE(row);
    if (!row) return {};
    // The rail is not compared, so a test that changes it needs a wait of its own.
    EXPECT_TRUE(runUntil([&] {
      const auto state = container_->read(shellNavProvider);
      return state->activeProjectId == row->activeProjectId && state->activeNavItemKind == row->activeNavItemKind &&
             state->profileSection == row->activeProfileSection;
    }));
    return *container_->read(shellNavProvider);
  }
};

TEST_F(ShellNavTest, every_operation_comes_back_through_the_stored_navigation) {
  EXPECT_EQ(*container_->read(shellNavProvider), ShellNavState{}) << "nothing stored yet";

  EXPECT_EQ(after(nav().selectProject("p1")),
            (ShellNavState{.activeProjectId = "p1", .activeNavItemKind = "project", .profileSection = "devices"}));
  // An id the profile does not have leaves the row at p1, so after() finds the row and the state
  // in agreement.
  EXPECT_EQ(after(nav().selectProject("someone-elses")).activeProjectId, "p1") << "not the profile's project";

  EXPECT_EQ(after(nav().selectProfileSection("account")).profileSection, "account");
  // Closed first so that openProfile() has something to reopen; "account" has to survive in the
  // row meanwhile.
  run(nav().closeProfile());
  const ShellNavState reopened = after(nav().openProfile());
  EXPECT_TRUE(reopened.profileOpen());
  EXPECT_EQ(reopened.profileSection, "account") << "the last section is reopened";
  EXPECT_EQ(reopened.activeProjectId, "p1") << "remembered behind the profile pane";

  const ShellNavState closed = after(nav().closeProfile());
  EXPECT_EQ(closed.activeNavItemKind, "project");
  EXPECT_EQ(closed.activeProjectId, "p1");

  EXPECT_EQ(after(nav().clearProject()),
            (ShellNavState{.activeProjectId = std::nullopt, .activeNavItemKind = std::nullopt,
                           .profileSection = "account"}));
  run(nav().openProfile());
  EXPECT_EQ(after(nav().closeProfile()),
            (ShellNavState{.activeProjectId = std::nullopt, .activeNavItemKind = std::nullopt,
                           .profileSection = "account"}))
      << "no project to return to";
}

TEST_F(ShellNavTest, collapsing_the_rail_is_a_new_state) {
  watched(devicePreferencesProvider);
  run(nav().selectProject("p1"));
  // The selection has to be part of `before`. If it arrived later, the two states could differ
  // without any change of the rail.
  runUntilIdle();
  const ShellNavState before = *container_->read(shellNavProvider);
  ASSERT_TRUE(before.railExpanded);

  run(nav().setRailExpanded());
  ASSERT_TRUE(runUntil([&] { return !container_->read(shellNavProvider)->railExpanded; }));
  const ShellNavState collapsed = *container_->read(shellNavProvider);
  EXPECT_NE(collapsed, before);
  EXPECT_EQ(collapsed.activeProjectId, "p1");
}

}  // namespace
}  // namespace vessa
