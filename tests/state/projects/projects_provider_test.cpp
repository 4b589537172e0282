/*
 * Runs the projects notifier's pin, General slot, remove and layout actions in a signed-out
 * container and judges them by what the providers show afterwards. A case stores its projects,
 * waits until the list has them, runs an action to its end and then waits again, because the list
 * follows a write with a delay. New ranks come from the ranks already in the list, so what a case
 * leaves behind would change the numbers of the next one. The last case suspends the account
 * scope, after which the list is empty and a write fails.
 */
#include "state/projects/projects_provider.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "domain/projects/project_rules.h"
#include "state/auth/account_scope_suspended.h"
#include "state/auth/project_scope.h"
#include "state/session_refresh/session_refresh_status.h"
#include "projects_fixture.h"

namespace vessa {
namespace {

// The rail's pin and General slot actions, signed out.
class ProjectsNotifierTest : public test::ProjectsTest<> {
 protected:
  // Returns once the list shows the stored project, not merely once it is written. The helpers
  // below dereference `current(id)`, which needs the project to be listed.
  ProjectConfig listed(std::string name, std::string hostId, std::string path, std::optional<double> pin = {}) {
    const auto stored = store(std::move(name), std::move(hostId), std::move(path), pin);
    EXPECT_TRUE(runUntil([&] { return current(stored.id).has_value(); }));
    return stored;
  }
  // Runs the action on the project as the rail last showed it, then waits
  // for the list to show `rank`.
  template <class Action>
  bool after(Action action, const std::string& id, std::optional<double> rank) {
    // The project is read from the list again on each call, so a second toggle gets the rank that
    // the first one set.
    run(action(*container_->read(projectsNotifierProvider), *current(id)));
    return runUntil([&] { return current(id)->pinRank == rank; });
  }
};

// Gives the member call a value that `after` can take as its action; `after` runs the task it
// returns.
auto togglePin = [](ProjectsNotifier& projects, ProjectConfig project) {
  return projects.toggleProjectPin(std::move(project));
};
auto toggleSlot = [](ProjectsNotifier& projects, ProjectConfig project) {
  return projects.toggleGeneralSlot(std::move(project));
};

// The smallest rank is 100, so the new pin gets 100 / 2 = 50 and sorts below both 100 and 400. The
// second toggle is handed the project with rank 50 and clears it.
TEST_F(ProjectsNotifierTest, a_pin_goes_below_every_pinned_project_of_any_host_and_a_second_toggle_takes_it_off) {
  listed("docs", "box", "/srv/docs", 400.0);
  listed("web", "local", "/src/web", 100.0);
  const auto api = listed("api", "local", "/src/api");
  ASSERT_TRUE(after(togglePin, api.id, 50.0)) << "half the smallest rank, whichever host holds it";
  ASSERT_TRUE(after(togglePin, api.id, std::nullopt));
}

TEST_F(ProjectsNotifierTest, the_general_slot_takes_one_general_project_at_a_time) {
  // No list the rail sees ever holds two pinned General projects.
  bool twoGenerals = false;
  // The final ranks alone would not show a list in between where the new General is pinned and the
  // old one has not left yet. Listening checks the lists as they arrive.
  subscriptions_.push_back(container_->listen(projectsProvider, [&](const auto&, const auto& next) {
    const auto* projects = next.valueOrNull();
    // A state without a value, such as a first load, has no projects to count.
    if (!projects) return;
    const auto pinned = std::ranges::count_if(*projects, [](const ProjectConfig& project) {
      return project.pinRank && project_rules::isGeneralProjectPath(project.path);
    });
    // Keeps the finding once made, so a later correct list cannot hide an earlier wrong one.
    twoGenerals = twoGenerals || pinned > 1;
  }));
  // A project that is there before the action: `pin` is its rank at the start, `after` the rank it
  // must have at the end.
  struct Around {
    std::string hostId;
    std::string path;
    std::optional<double> pin;
    std::optional<double> after;
  };
  // `path` and `rank` belong to the project put in the slot; a `rank` of nullopt means that it
  // must stay unpinned.
  struct Case {
    const char* name;
    std::string path;
    std::vector<Around> around;
    std::optional<double> rank;
  };
  // With nothing pinned the rank is 1000, otherwise half the smallest. In the third case the other
  // General loses its pin of 300, yet the result is 300 / 2 = 150 and not 1000 / 2 = 500, so its
  // rank still counts. The second path shows that the lower-case form with a trailing slash is
  // General too.
  const std::vector<Case> cases = {
      {"half the smallest of 400 and 800", "/home/me/VessaLink/General",
       {{"local", "/src/api", 400.0, 400.0}, {"box", "/srv/web", 800.0, 800.0}}, 200.0},
      {"nothing pinned", "/home/me/.vessalink/general/", {{"local", "/src/api", std::nullopt, std::nullopt}}, 1000.0},
      {"another host's General leaves the slot", "/home/me/VessaLink/General",
       {{"box", "/home/u/VessaLink/General", 300.0, std::nullopt}, {"local", "/src/api", 1000.0, 1000.0}}, 150.0},
      {"a project that is not General", "/src/plain", {{"local", "/src/api", 400.0, 400.0}}, std::nullopt},
  };
  auto& projects = *container_->read(projectsNotifierProvider);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ProjectConfig> others;
    for (const Around& around : c.around) others.push_back(listed("other", around.hostId, around.path, around.pin));
    const auto target = listed("target", "local", c.path);
    run(projects.setGeneralSlot(target.id));
    // An unpinned project is printed as -1 when the wait fails.
    EXPECT_TRUE(runUntil([&] { return current(target.id)->pinRank == c.rank; })) << current(target.id)->pinRank.value_or(-1);
    // `others` was filled in the order of `c.around`, so one index serves both. The target joins
    // `others` only after this loop.
    for (std::size_t i = 0; i < others.size(); ++i) {
      EXPECT_EQ(current(others[i].id)->pinRank, c.around[i].after) << others[i].path;
    }
    others.push_back(target);
    for (const auto& project : others) {
      // Empties the list for the next case. A rank of 200 left over from the first would make the
      // second come out at 100 instead of 1000.
      run(projects.remove(project.id));
      ASSERT_TRUE(runUntil([&] { return !current(project.id); })) << project.path;
    }
  }
  EXPECT_FALSE(twoGenerals);

  // The loop removed its projects, so the slot gives 1000 again.
  const auto here = listed("General", "local", "/home/me/VessaLink/General");
  ASSERT_TRUE(after(toggleSlot, here.id, 1000.0));
  ASSERT_TRUE(after(toggleSlot, here.id, std::nullopt)) << "a second toggle leaves the slot";
}

TEST_F(ProjectsNotifierTest, remove_deletes_the_row_and_forgets_its_refresh_status_and_the_layout_is_always_both) {
  const auto api = listed("api", "local", "/src/api");
  auto statuses = container_->read(sessionRefreshStatusProvider.notifier());
  watched(sessionRefreshStatusProvider);
  // Statuses are kept by host and path while `remove` takes an id, so the removal has to find the
  // project's key before the status can go.
  const ProjectKey apiKey{"local", "/src/api"};
  const ProjectKey elsewhere{"box", "/srv/other"};
  // The attempt is kept to ask after the removal whether it still counts. The one for the other
  // project is a control that must survive.
  const auto attempt = statuses->begin(apiKey, SessionRefreshPhase::connecting);
  (void)statuses->begin(elsewhere, SessionRefreshPhase::connecting);
  auto& projects = *container_->read(projectsNotifierProvider);

  run(projects.setRazuLayout(api.id));
  ASSERT_TRUE(runUntil([&] { return current(api.id)->razuLayout == RazuLayoutMode::both; }));

  run(projects.remove(api.id));
  ASSERT_TRUE(runUntil([&] { return !current(api.id); }));
  EXPECT_FALSE(statuses->state().contains(apiKey));
  EXPECT_FALSE(statuses->isCurrent(attempt)) << "what the attempt reports later changes nothing";
  EXPECT_TRUE(statuses->state().contains(elsewhere));
  const auto entities = watched(hostProjectEntitiesProvider);
  // The project list and the host's entities disagree on purpose here: the id has left the first
  // and must still be found in the second.
  ASSERT_TRUE(runUntil([&] {
    const auto* all = container_->read(hostProjectEntitiesProvider).valueOrNull();
    return all && std::ranges::any_of(*all, [&](const auto& project) { return project.id == api.id; });
  })) << "the deleted row stays among the host's entities";

  run(projects.remove("not-listed"));
  EXPECT_TRUE(statuses->state().contains(elsewhere)) << "an id not in the list leaves the statuses alone";
}

TEST_F(ProjectsNotifierTest, signed_out_writes_stay_local_and_after_sign_out_the_list_empties_and_writes_wait) {
  const auto api = listed("api", "local", "/src/api");
  EXPECT_EQ(*container_->read(projectReadScopeProfileIdProvider), "local");
  EXPECT_FALSE(run(database().projectRowUnscoped(api.id))->localPendingSync) << "a signed-out project is not uploaded";

  container_->read(accountScopeSuspendedProvider.notifier())->suspend();
  // Waits for an empty list that is also settled, since a provider that is still loading may yet
  // change its value.
  ASSERT_TRUE(runUntil([&] {
    const auto* projects = container_->read(projectsProvider).valueOrNull();
    return projects && projects->empty() && !container_->read(projectsProvider).isLoading();
  }));
  // The value compared is itself an optional: there is no profile at all now, not even the "local"
  // of the signed-out state.
  EXPECT_EQ(*container_->read(projectScopeProfileIdProvider), std::nullopt);
  EXPECT_EQ(*container_->read(projectReadScopeProfileIdProvider), std::nullopt);
  // The write must end in a failure instead of falling back to the local profile. Rethrowing it
  // checks the type as well as the message, as a failure of another type would leave the test as
  // an uncaught exception.
  const auto failure = failureOf(container_->read(projectsNotifierProvider)->setPinRank(api.id, 5.0));
  try {
    std::rethrow_exception(failure);
  } catch (const StateError& error) {
    EXPECT_EQ(error.message(), "Account is still loading");
  }
}

}  // namespace
}  // namespace vessa
