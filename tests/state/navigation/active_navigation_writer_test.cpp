#include "state/navigation/active_navigation_writer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "state/auth/account_scope_suspended.h"
#include "state/settings/device_preferences.h"
#include "../projects/projects_fixture.h"

namespace vessa {
namespace {

constexpr const char* kUser = "user-1";
constexpr const char* kUuidProject = "7d3c2b1a-0000-4000-8000-00000000000a";

class ActiveNavigationWriterTest : public test::ProjectsTest<> {
 protected:
  ProjectConfig storeAs(const std::string& profile, std::string id) {
    return run(database().upsertProject({id, id, "local", "/w/" + id, std::nullopt, std::nullopt}, profile,
                                        profile != "local"));
  }
  void signIn() {
    users_.add(AuthUser{kUser});
    ASSERT_TRUE(runUntil([&] { return *container_->read(projectScopeProfileIdProvider) == kUser; }));
  }
  void record(const std::string& projectId, std::optional<std::string> kind, std::optional<std::string> id) {
    run(container_->read(activeNavigationWriterProvider)->record(projectId, std::move(kind), std::move(id)));
  }
  std::optional<Profile> active(const std::string& profile) { return run(database().activeNavigationState(profile)); }
  std::optional<std::string> activeProject(const std::string& profile) {
    const auto navigation = active(profile);
    return navigation ? navigation->activeProjectId : std::nullopt;
  }
  std::optional<NavigationProjectState> selection(const std::string& profile, const std::string& projectId) {
    return run(database().projectNavigationState(profile, projectId));
  }
};

TEST_F(ActiveNavigationWriterTest, opens_the_project_with_its_session_on_this_device_while_signed_out) {
  storeAs("local", "p1");
  record("p1", "agent", "s1");

  const auto selected = selection("local", "p1");
  ASSERT_TRUE(selected);
  EXPECT_EQ(selected->selectedSessionKind, "agent");
  EXPECT_EQ(selected->selectedSessionId, "s1");
  EXPECT_FALSE(selected->localPendingSync);
  const auto navigation = active("local");
  ASSERT_TRUE(navigation);
  EXPECT_EQ(navigation->activeNavItemKind, "project");
  EXPECT_EQ(navigation->activeProjectId, "p1");
  EXPECT_EQ(navigation->activeProfileSection, "devices");
  EXPECT_FALSE(navigation->localPendingSync);
  EXPECT_EQ(navigation->navOriginInstallationId, std::nullopt);
}

TEST_F(ActiveNavigationWriterTest, marks_for_the_account_only_a_uuid_project_while_navigation_syncs) {
  signIn();
  storeAs(kUser, kUuidProject);
  storeAs(kUser, "device-project");
  struct Case {
    std::string projectId;
    bool syncOn;
    bool marked;
  };
  const std::vector<Case> cases = {
      {kUuidProject, true, true},
      {"device-project", true, false},
      {kUuidProject, false, false},
  };
  const std::string installation = installationId();
  const auto notifier = container_->read(devicePreferencesProvider.notifier());
  subscriptions_.push_back(container_->listen(devicePreferencesProvider, [](const auto&, const auto&) {}));
  int session = 0;
  for (const Case& c : cases) {
    await(notifier->setNavSyncEnabled(c.syncOn));
    ASSERT_TRUE(runUntil([&] { return container_->read(devicePreferencesProvider)->navSyncEnabled == c.syncOn; }));
    const std::string sessionId = "s" + std::to_string(++session);
    record(c.projectId, "agent", sessionId);

    const auto selected = selection(kUser, c.projectId);
    ASSERT_TRUE(selected) << c.projectId;
    EXPECT_EQ(selected->selectedSessionId, sessionId);
    EXPECT_EQ(selected->localPendingSync, c.marked) << c.projectId << " sync " << c.syncOn;
    EXPECT_EQ(selected->originInstallationId, c.marked ? std::optional<std::string>(installation) : std::nullopt);
    const auto navigation = active(kUser);
    ASSERT_TRUE(navigation);
    EXPECT_EQ(navigation->activeProjectId, c.projectId);
    EXPECT_EQ(navigation->localPendingSync, c.marked) << c.projectId << " sync " << c.syncOn;
    run(database().clearNavigationPending(kUser));
  }
}

TEST_F(ActiveNavigationWriterTest, keeps_the_stored_section_and_selects_nothing_for_half_a_session) {
  storeAs("local", "p1");
  run(database().setProfileNavigation("local", "account", std::nullopt, false));
  record("p1", "agent", std::nullopt);
  record("p1", std::nullopt, "s1");

  EXPECT_FALSE(selection("local", "p1")) << "a kind without an id, or an id without a kind, selects nothing";
  const auto navigation = active("local");
  ASSERT_TRUE(navigation);
  EXPECT_EQ(navigation->activeNavItemKind, "project");
  EXPECT_EQ(navigation->activeProfileSection, "account");
}

TEST_F(ActiveNavigationWriterTest, writes_nothing_for_a_project_of_no_profile_or_without_a_profile) {
  storeAs("local", "p1");
  storeAs("someone-else", "theirs");
  record("theirs", "agent", "s1");
  EXPECT_FALSE(selection("local", "theirs"));
  EXPECT_EQ(activeProject("local"), std::nullopt);

  container_->read(accountScopeSuspendedProvider.notifier())->suspend();
  record("p1", "agent", "s1");
  EXPECT_FALSE(selection("local", "p1")) << "while the account scope is suspended";
  EXPECT_EQ(activeProject("local"), std::nullopt);
}

}  // namespace
}  // namespace vessa
