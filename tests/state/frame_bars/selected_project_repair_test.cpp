/*
 * Checks when SelectedProjectRepair replaces or clears a selected project that has gone missing,
 * and when it holds back. A test stores a selection, creates the repair, feeds discovery and reads
 * the stored navigation once the repair has settled. The outcome depends on discovery, the stored
 * projects, the user's last account fetch and a recent pointer from another device.
 */
#include "state/frame_bars/selected_project_repair.h"

#include <gtest/gtest.h>

#include "state/discovery/project_discovery.h"
#include "state/navigation/nav_context.h"
#include "state/navigation/navigation_remote_signals.h"
#include "state/navigation/shell_nav.h"
#include "state/sync/account_projects_fetch.h"
#include "../projects/projects_fixture.h"

namespace vessa {
namespace {

constexpr const char* kUser = "user-1";

ProjectEntry entry(std::string id) {
  return {ProjectConfig{id, id, "local", "/w/" + id, std::nullopt, std::nullopt}, {}, {}};
}

// The real navigation, account fetch and remote signals over a real
// database, signed in; discovery is the test's stream.
class SelectedProjectRepairTest : public test::ProjectsTest<> {
 protected:
  std::vector<ProviderOverride> extraOverrides() override {
    return {discoveryProvider.overrideWith([this](Ref) { return discovered_.stream(); })};
  }
  void SetUp() override {
    test::ProjectsTest<>::SetUp();
    users_.add(AuthUser{kUser});
    watched(shellNavProvider);
    watched(authUserProvider);
    watched(navigationProfileIdProvider);
    // The database calls here use kUser, so a test may start only once the navigation profile has
    // switched to that user.
    ASSERT_TRUE(runUntil([&] { return *container_->read(navigationProfileIdProvider) == kUser; }));
  }
  // The navigation of another device's choice, pointing at `projectId`.
  void select(const std::string& projectId) {
    // Writes the row directly instead of going through the navigation notifier, then waits for the
    // change to reach shellNavProvider, so the repair starts from the new selection.
    run(database().setActiveNavigation(kUser, "project", projectId, "devices", std::nullopt, false));
    ASSERT_TRUE(runUntil([&] { return container_->read(shellNavProvider)->activeProjectId == projectId; }));
  }
  void fetched(std::set<std::string> ids) {
    container_->read(accountProjectsFetchProvider.notifier())->record(kUser, std::move(ids));
  }
  void discover(const std::vector<std::string>& ids) {
    std::vector<ProjectEntry> entries;
    for (const auto& id : ids) entries.push_back(entry(id));
    discovered_.add(entries);
    runUntilIdle();
  }
  // The stored navigation once no repair is scheduled or running.
  std::optional<std::string> settledProject(const SelectedProjectRepair& repair) {
    EXPECT_TRUE(runUntil([&] { return !repair.repairingProjectId(); }));
    return run(database().activeNavigationState(kUser))->activeProjectId;
  }

  StreamController<std::vector<ProjectEntry>> discovered_;
};

TEST_F(SelectedProjectRepairTest, a_missing_project_moves_to_the_only_other_one_or_to_nothing) {
  struct Case {
    const char* name;
    std::string selected;
    std::vector<std::string> discovered;
    bool storedLive;
    std::optional<std::string> after;
  };
  // "unsorted" may be replaced by the one other discovered project: with {"a"} it becomes "a", but
  // with {"a", "b"} the choice is open and the selection is cleared. Another missing id, such as
  // "gone", is cleared even when just one project is left.
  const Case cases[] = {
      {"gone from discovery and the store", "gone", {"a"}, false, std::nullopt},
      {"unsorted gone, exactly one other project", "unsorted", {"a"}, false, "a"},
      {"unsorted gone, two others", "unsorted", {"a", "b"}, false, std::nullopt},
      {"unsorted still discovered", "unsorted", {"unsorted", "a"}, false, "unsorted"},
      {"still live in the store", "gone", {"a"}, true, "gone"},
      {"discovered", "a", {"a"}, false, "a"},
  };
  // Discovered projects are the profile's own.
  for (const char* id : {"a", "b"}) {
    run(database().upsertProject({id, id, "local", std::string("/w/") + id, std::nullopt, std::nullopt}, kUser, false));
  }
  // Neither "gone" nor "unsorted" is in the fetched set, because a project in it is never
  // repaired.
  fetched({"a", "b"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.storedLive) {
      // The row stays in the database for the cases after it, so a case that needs "gone" to be
      // missing has to come earlier in the table.
      run(database().upsertProject({c.selected, "Kept", "local", "/w/kept", std::nullopt, std::nullopt}, kUser, false));
    }
    select(c.selected);
    SelectedProjectRepair repair(*container_);
    discover(c.discovered);
    repair.runWithDiscovery();
    EXPECT_EQ(settledProject(repair), c.after);
  }
}

TEST_F(SelectedProjectRepairTest, the_settings_stay_open_over_a_remembered_project_that_left_the_account) {
  fetched({"a"});
  select("gone");
  run(database().setProfileNavigation(kUser, "devices", std::nullopt, false));
  ASSERT_TRUE(runUntil([&] { return container_->read(shellNavProvider)->activeNavItemKind == "profile"; }));
  SelectedProjectRepair repair(*container_);
  discover({"a"});
  repair.runWithDiscovery();
  EXPECT_EQ(settledProject(repair), std::nullopt) << "the remembered project is let go";
  // Open settings do not protect the selection: activeProjectId is cleared while the navigation
  // item stays as it was.
  EXPECT_EQ(run(database().activeNavigationState(kUser))->activeNavItemKind, "profile");
}

TEST_F(SelectedProjectRepairTest, a_project_another_device_pointed_at_10_s_ago_is_repaired_no_earlier_than_20_s_later) {
  fetched({"a"});
  select("gone");
  container_->read(navigationRemoteSignalsProvider.notifier())->recordProjectPointer("gone");
  // The grace counts from the recorded pointer, not from the repair's creation. 10 s pass before
  // the repair exists; 10 + 19.9 = 29.9 s is still inside, and 0.2 s more makes 30.1 s, which is
  // past it.
  advance(seconds(10));
  SelectedProjectRepair repair(*container_);
  discover({"a"});
  repair.runWithDiscovery();
  EXPECT_EQ(settledProject(repair), "gone");
  advance(milliseconds(19'900));
  EXPECT_EQ(settledProject(repair), "gone") << "still inside the grace";
  advance(milliseconds(200));
  EXPECT_EQ(settledProject(repair), std::nullopt);
}

TEST_F(SelectedProjectRepairTest, a_pointed_at_project_that_appears_within_the_grace_is_kept) {
  fetched({"a"});
  select("new");
  container_->read(navigationRemoteSignalsProvider.notifier())->recordProjectPointer("new");
  SelectedProjectRepair repair(*container_);
  discover({"a"});
  advance(seconds(5));
  discover({"a", "new"});
  // The project turned up 5 s into the grace; 60 s more goes well past its end, so a repair left
  // pending from the first discovery would show here.
  advance(seconds(60));
  EXPECT_EQ(settledProject(repair), "new");
}

TEST_F(SelectedProjectRepairTest, a_project_of_the_accounts_fetch_is_never_repaired) {
  select("remote-only");
  SelectedProjectRepair repair(*container_);
  discover({"a"});
  EXPECT_EQ(settledProject(repair), "remote-only") << "no fetch yet for this user";
  container_->read(accountProjectsFetchProvider.notifier())->record("someone-else", {});
  EXPECT_EQ(settledProject(repair), "remote-only") << "a fetch of another user proves nothing";
  fetched({"a", "remote-only"});
  advance(hours(2));
  discover({"a"});
  EXPECT_EQ(settledProject(repair), "remote-only");

  // Records a new set for the same user, now without remote-only. No discovery follows, so the
  // repair has to react to the fetch itself.
  fetched({"a"});
  EXPECT_EQ(settledProject(repair), std::nullopt) << "the fetch's change runs the repair";
}

}  // namespace
}  // namespace vessa
