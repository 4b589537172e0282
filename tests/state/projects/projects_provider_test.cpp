#include "state/projects/projects_provider.h"

#include <gtest/gtest.h>

#include <optional>

#include "projects_fixture.h"

namespace vessa {
namespace {

// The rail's pin and General slot actions, signed out.
class ProjectsNotifierTest : public test::ProjectsTest<> {
 protected:
  ProjectConfig listed(std::string name, std::string hostId, std::string path, std::optional<double> pin = {}) {
    const auto stored = store(std::move(name), std::move(hostId), std::move(path), pin);
    EXPECT_TRUE(runUntil([&] { return current(stored.id).has_value(); }));
    return stored;
  }
  // Runs the action on the project as the rail last showed it, then waits
  // for the list to show `rank`.
  template <class Action>
  bool after(Action action, const std::string& id, std::optional<double> rank) {
    run(action(*container_->read(projectsNotifierProvider), *current(id)));
    return runUntil([&] { return current(id)->pinRank == rank; });
  }
};

auto togglePin = [](ProjectsNotifier& projects, ProjectConfig project) {
  return projects.toggleProjectPin(std::move(project));
};
auto toggleSlot = [](ProjectsNotifier& projects, ProjectConfig project) {
  return projects.toggleGeneralSlot(std::move(project));
};

TEST_F(ProjectsNotifierTest, a_pin_goes_below_every_pinned_project_of_any_host_and_a_second_toggle_takes_it_off) {
  listed("docs", "box", "/srv/docs", 400.0);
  listed("web", "local", "/src/web", 100.0);
  const auto api = listed("api", "local", "/src/api");
  ASSERT_TRUE(after(togglePin, api.id, 50.0)) << "half the smallest rank, whichever host holds it";
  ASSERT_TRUE(after(togglePin, api.id, std::nullopt));
}

TEST_F(ProjectsNotifierTest, the_general_slot_takes_one_general_project_at_a_time) {
  const auto here = listed("General", "local", "/home/me/VessaLink/General", 300.0);
  const auto there = listed("General", "box", "/home/u/VessaLink/General");
  listed("api", "local", "/src/api", 1000.0);
  ASSERT_TRUE(after(toggleSlot, there.id, 150.0));
  EXPECT_EQ(current(here.id)->pinRank, std::nullopt) << "the other General left the slot";
  ASSERT_TRUE(after(toggleSlot, there.id, std::nullopt));

  // A project that is not General never enters the slot.
  const auto plain = listed("plain", "local", "/src/plain");
  run(container_->read(projectsNotifierProvider)->toggleGeneralSlot(plain));
  runUntilIdle();
  EXPECT_EQ(current(plain.id)->pinRank, std::nullopt);
}

}  // namespace
}  // namespace vessa
