/*
 * Checks where the configuration of a project comes from: the boot snapshot at first, then
 * discovery or the stored project list. Discovery is replaced by a stream that stays silent until
 * a test adds to it, so each source can be looked at alone. Two more tests write the active
 * navigation to the database and follow it to the focus of discovery and to the shell's host id.
 */
#include "state/session_catalog/selected_project.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "state/app_core/boot_snapshots.h"
#include "state/discovery/project_discovery.h"
#include "state/navigation/nav_context.h"
#include "state/navigation/shell_nav.h"
#include "../projects/projects_fixture.h"

namespace vessa {
namespace {

class SelectedProjectTest : public test::ProjectsTest<> {
 protected:
  std::vector<ProviderOverride> extraOverrides() override {
    // The snapshot knows a name and a host but has no path, which is how the tests tell its
    // configuration from a discovered one.
    NavBootSnapshot boot;
    boot.profileId = "local";
    boot.activeNavItemKind = "project";
    boot.activeProjectId = "p-boot";
    boot.projectName = "boot";
    boot.projectHostId = "box";
    return {discoveryProvider.overrideWith([this](Ref) { return discovered_.stream(); }),
            navBootSnapshotProvider.overrideWithValue(std::make_shared<const NavBootSnapshot>(boot))};
  }
  // Subscribes and returns a copy, so the result keeps the first state while the provider moves
  // on.
  ProjectSelection selectionOf(const std::string& projectId) {
    return *watched(projectConfigSelectionProvider(projectId));
  }
  StreamController<std::vector<ProjectEntry>> discovered_;
};

TEST_F(SelectedProjectTest, the_boot_snapshot_stands_in_until_discovery_or_the_project_list_knows_the_project) {
  const auto first = selectionOf("p-boot");
  ASSERT_TRUE(first.config);
  EXPECT_EQ(*first.config, (ProjectConfig{.id = "p-boot", .name = "boot", .hostId = "box", .path = ""}));
  // A configuration from the snapshot is provisional, so loading stays true although there is
  // something to show.
  EXPECT_TRUE(first.initialLoading);
  // The snapshot stands in for its own project only; another id gets no configuration while
  // loading.
  EXPECT_EQ(selectionOf("p-other"), (ProjectSelection{.initialLoading = true}));

  // Discovery answers with another version of the project: it wins, and
  // loading is over.
  const ProjectConfig discovered{.id = "p-boot", .name = "boot", .hostId = "box", .path = "/srv/boot"};
  // Same id, name and host, but with the path "/srv/boot" in place of the empty one, so the
  // comparison below shows which source won.
  discovered_.add({ProjectEntry{.project = discovered}});
  ASSERT_TRUE(runUntil([&] { return !container_->read(projectConfigSelectionProvider("p-boot"))->initialLoading; }));
  EXPECT_EQ(container_->read(projectConfigSelectionProvider("p-boot"))->config, discovered);

  // A project discovery does not list comes from the account's list.
  const auto stored = store("stored", "box", "/srv/stored");
  watched(projectConfigSelectionProvider(stored.id));
  ASSERT_TRUE(runUntil([&] { return container_->read(projectConfigSelectionProvider(stored.id))->config.has_value(); }));
  EXPECT_EQ(*container_->read(projectConfigSelectionProvider(stored.id)),
            (ProjectSelection{.config = stored, .initialLoading = false}));
}

TEST_F(SelectedProjectTest, the_selected_project_becomes_the_focus_of_discovery) {
  const auto stored = store("stored", "box", "/srv/stored");
  watched(selectedProjectConfigProvider);
  // Written for the profile "local", the one the boot snapshot names.
  run(database().setActiveNavigation("local", "project", stored.id, "devices", std::nullopt, false));
  ASSERT_TRUE(runUntil([&] { return container_->read(selectedProjectConfigProvider)->config == stored; }));
  // The focus follows from the selection, so the loop runs idle before it is read.
  runUntilIdle();
  EXPECT_EQ(*container_->read(discoveryFocusProjectProvider), stored.id);
}

TEST_F(SelectedProjectTest, the_shells_project_names_its_host_once_the_project_list_has_it) {
  watched(selectedProjectHostIdProvider);
  // The snapshot does name the host "box", so an empty result shows that the host is not taken
  // from there.
  EXPECT_EQ(*container_->read(selectedProjectHostIdProvider), std::nullopt)
      << "the boot snapshot's project is in no project list";
  const auto stored = store("stored", "box", "/srv/stored");
  run(database().setActiveNavigation("local", "project", stored.id, "devices", std::nullopt, false));
  ASSERT_TRUE(runUntil([&] { return *container_->read(selectedProjectHostIdProvider) == "box"; }));
  // No list has "p-gone", so the host has to go back to none instead of keeping "box" from the
  // project before.
  run(database().setActiveNavigation("local", "project", "p-gone", "devices", std::nullopt, false));
  ASSERT_TRUE(runUntil([&] { return !container_->read(selectedProjectHostIdProvider)->has_value(); }));
}

}  // namespace
}  // namespace vessa
