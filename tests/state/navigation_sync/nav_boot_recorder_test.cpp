/*
 * Checks when the recorder saves a start-up snapshot of the navigation, and what the snapshot
 * holds. Tests change the account, the hosts, the projects or the navigation, let the loop and the
 * file work settle, and read the preference file through a new store. The order of signIn(),
 * hostsKnown() and startRecorder() is part of each scenario, because the recorder holds back while
 * a signed-in user's hosts are unknown.
 */
#include "state/navigation_sync/nav_boot_recorder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "data/preferences/config_store.h"
#include "state/app_core/boot_snapshots.h"
#include "state/auth/project_scope.h"
#include "state/hosts/registered_host_state.h"
#include "state/navigation/active_navigation_writer.h"
#include "state/navigation/nav_context.h"
#include "support/log_capture.h"
#include "../projects/projects_fixture.h"

namespace vessa {
namespace {

constexpr const char* kUser = "user-1";

// The recorder over the real preference file. What it wrote is read back
// from the file by a store of its own; a marker planted in the file the
// same way shows that nothing was written since.
class NavBootRecorderTest : public test::ProjectsTest<> {
 protected:
  std::vector<ProviderOverride> extraOverrides() override {
    // Copies boot_ at the moment of the call, so later changes to the field do not reach the
    // provider.
    return {navBootSnapshotProvider.overrideWithValue(std::make_shared<const NavBootSnapshot>(boot_))};
  }
  void SetUp() override {
    // Filled before the base SetUp runs, so that the values are there when the overrides are asked
    // for. The profile differs from kUser on purpose: hadHosts must then not count for that user.
    boot_.profileId = "someone-else";
    boot_.activeNavItemKind = "project";
    boot_.hadHosts = true;
    ProjectsTest::SetUp();
  }

  std::filesystem::path file() { return directory_ / "support" / "preferences.json"; }
  // The first pass starts the saves, the wait lets work outside the loop end, and the last pass
  // runs what that work hands back to the loop.
  void settle() {
    runUntilIdle();
    runUntil([&] { return loop().externalWork() == 0; });
    runUntilIdle();
  }
  std::optional<NavBootSnapshot> onDisk() {
    settle();
    if (!std::filesystem::exists(file())) return std::nullopt;
    // A new store reads the file itself and cannot answer from what the recorder's store holds in
    // memory.
    ConfigStore fresh(std::make_shared<JsonFilePreferenceStore>(file()));
    return run(fresh.loadNavBoot());
  }
  static NavBootSnapshot marker() {
    NavBootSnapshot planted;
    planted.profileId = "planted";
    return planted;
  }
  void plantMarker() {
    // A save still under way could otherwise land after the marker and replace it.
    settle();
    ConfigStore fresh(std::make_shared<JsonFilePreferenceStore>(file()));
    run(fresh.saveNavBoot(marker()));
  }
  void startRecorder() {
    watched(navBootRecorderProvider);
    settle();
  }
  void signIn() {
    users_.add(AuthUser{kUser});
    ASSERT_TRUE(runUntil([&] { return *container_->read(projectScopeProfileIdProvider) == kUser; }));
  }
  // The host list is known but empty, which is why the snapshot written afterwards has hadHosts
  // false.
  void hostsKnown() { container_->read(registeredHostStateProvider.notifier())->resolveSnapshot(kUser, {}); }
  ProjectConfig accountProject(std::string name, std::string path) {
    // The id is passed empty, so callers use the id of the returned project.
    return run(database().upsertProject({"", std::move(name), "local", std::move(path), std::nullopt, std::nullopt},
                                        kUser, true));
  }
  void select(const ProjectConfig& project, std::string sessionId) {
    run(container_->read(activeNavigationWriterProvider)->record(project.id, "agent", std::move(sessionId)));
    settle();
  }

  NavBootSnapshot boot_;
};

TEST_F(NavBootRecorderTest, signed_out_writes_the_default_once_then_nothing) {
  startRecorder();
  EXPECT_EQ(onDisk(), NavBootSnapshot{});

  plantMarker();
  const auto project = store("api", "local", "/srv/api");
  select(project, "s1");
  // Without this check, an untouched marker could also mean that there was nothing to record.
  EXPECT_EQ(watched(navFinalProvider)->selectedSessionId, "s1") << "the navigation did change";
  EXPECT_EQ(onDisk(), marker()) << "signed out, every capture resolves to the default already written";
}

TEST_F(NavBootRecorderTest, writes_nothing_until_the_account_hosts_are_known_without_a_snapshot_of_this_profile) {
  plantMarker();
  signIn();
  startRecorder();
  const auto project = accountProject("api", "/srv/api");
  select(project, "s1");
  EXPECT_EQ(onDisk(), marker()) << "the start-up snapshot is another profile's: its hadHosts says nothing";

  // No navigation follows this call: learning the hosts is enough to get the selection made
  // earlier written.
  hostsKnown();
  const auto written = onDisk();
  ASSERT_TRUE(written);
  EXPECT_EQ(written->profileId, kUser);
  EXPECT_FALSE(written->hadHosts);
  EXPECT_EQ(written->activeProjectId, project.id);
  EXPECT_EQ(written->selectedSessionId, "s1");
  EXPECT_EQ(written->projectPath, "/srv/api");
}

TEST_F(NavBootRecorderTest, a_session_change_rewrites_keeping_the_facts_of_a_project_the_list_lacks) {
  signIn();
  hostsKnown();
  startRecorder();
  const auto project = accountProject("api", "/srv/api");
  select(project, "s1");
  auto written = onDisk();
  ASSERT_TRUE(written);
  EXPECT_EQ(written->projectName, "api");
  EXPECT_EQ(written->selectedSessionId, "s1");

  // Gone from the list while the stored navigation still names it.
  run(database().softDeleteProject(project.id));
  ASSERT_TRUE(runUntil([&] { return !current(project.id); }));
  // Written straight to the database, as the project is no longer in the list; s2 then forces a
  // new snapshot.
  run(database().setProjectNavigation(kUser, project.id, "agent", "s2", std::nullopt, false));
  ASSERT_TRUE(runUntil([&] { return watched(navFinalProvider)->selectedSessionId == "s2"; }));
  written = onDisk();
  ASSERT_TRUE(written);
  EXPECT_EQ(written->selectedSessionId, "s2");
  // The list can no longer supply name, host and path, so they have to come from what was captured
  // before.
  EXPECT_EQ(written->projectName, "api");
  EXPECT_EQ(written->projectHostId, "local");
  EXPECT_EQ(written->projectPath, "/srv/api");
}

TEST_F(NavBootRecorderTest, a_snapshot_whose_save_failed_is_written_by_the_next_capture) {
  signIn();
  hostsKnown();
  startRecorder();
  const auto api = accountProject("api", "/srv/api");
  select(api, "s1");
  // Shows that saving works and that there is a file to remove before the failure is staged.
  ASSERT_TRUE(onDisk());

  // A folder in the file's place makes the store's rename fail.
  std::filesystem::remove(file());
  std::filesystem::create_directories(file() / "blocker");
  {
    // The capture lives only in this block, so it covers the failing save and not the later
    // successful one.
    test::LogCapture log;
    select(api, "session-kept-private");
    const auto failures = log.linesContaining("navBoot: save failed: ");
    // One failed save gives one line; a second would mean that it was tried again without a new
    // capture.
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures.front().find("session-kept-private"), std::string::npos) << "the line names no snapshot content";
    EXPECT_EQ(failures.front().find("/srv/api"), std::string::npos);
  }
  // remove_all is needed because the folder holds "blocker", and remove() does not delete a folder
  // that is not empty.
  std::filesystem::remove_all(file());

  // Any capture that resolves the same snapshot writes it again.
  accountProject("web", "/srv/web");
  // The new project leaves the selection alone, so the text found on disk is the snapshot whose
  // save failed.
  const auto written = onDisk();
  ASSERT_TRUE(written);
  EXPECT_EQ(written->selectedSessionId, "session-kept-private");
}

}  // namespace
}  // namespace vessa
