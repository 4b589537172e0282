/*
 * Checks what the selected-project lookups read from a container when a project is known to
 * discovery and when it is known only to the stored project list. Two projects go into the
 * database, one of them is also sent through the discovery stream, and each is then selected in
 * turn.
 */
#include "state/frame_bars/selected_project_lookups.h"

#include <gtest/gtest.h>

#include "state/discovery/project_discovery.h"
#include "state/navigation/nav_context.h"
#include "state/navigation/shell_nav.h"
#include "../projects/projects_fixture.h"

namespace vessa {
namespace {

// The real navigation and project list over a real database, signed out;
// discovery is the test's stream.
class SelectedProjectLookupsTest : public test::ProjectsTest<> {
 protected:
  std::vector<ProviderOverride> extraOverrides() override {
    return {discoveryProvider.overrideWith([this](Ref) { return discovered_.stream(); })};
  }
  void select(const std::string& projectId) {
    run(container_->read(shellNavProvider.notifier())->selectProject(projectId));
    // Waits until navigation reports the new id, since the lookups are read straight after this
    // returns.
    ASSERT_TRUE(runUntil([&] { return watched(shellNavProvider)->activeProjectId == projectId; }));
  }

  StreamController<std::vector<ProjectEntry>> discovered_;
};

TEST_F(SelectedProjectLookupsTest, name_and_channel_come_from_discovery_and_the_host_falls_back_to_the_project_list) {
  // p1 is stored on host b2 and never discovered, so its host can come only from the stored list,
  // while p2 is in both places.
  run(database().upsertProject({"p1", "Api", "b2", "/srv/api", std::nullopt, std::nullopt}, "local", false));
  run(database().upsertProject({"p2", "Web", "local", "/w/web", std::nullopt, std::nullopt}, "local", false));
  ASSERT_TRUE(runUntil([&] { return current("p1").has_value() && current("p2").has_value(); }));
  watched(discoveryProvider);
  discovered_.add({ProjectEntry{ProjectConfig{"p2", "Web", "local", "/w/web", std::nullopt, std::nullopt}, {}, {}}});
  runUntilIdle();

  select("p1");
  EXPECT_EQ(selectedProjectName(*container_), std::nullopt) << "not discovered";
  EXPECT_EQ(selectedProjectHostId(*container_), "b2") << "from the profile's projects";
  EXPECT_EQ(selectedProjectChannel(*container_), std::nullopt);
  EXPECT_EQ(selectedProjectConnection(*container_), nullptr);

  select("p2");
  EXPECT_EQ(selectedProjectName(*container_), "Web");
  EXPECT_EQ(selectedProjectHostId(*container_), "local");
  EXPECT_EQ(selectedProjectChannel(*container_), ConnectionChannel::thisMac);
}

}  // namespace
}  // namespace vessa
