#include "state/session_list/project_nav_providers.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "../projects/projects_fixture.h"

namespace vessa {
namespace {

class ProjectNavProvidersTest : public test::ProjectsTest<> {
 protected:
  void recordActivity(const std::string& hostId, const std::string& path, std::int64_t milliseconds) {
    HostProjectActivitiesCompanion row;
    row.hostId = hostId;
    row.projectPath = path;
    row.lastActivityMs = milliseconds;
    run(database().store().insert(database().hostProjectActivities(), row, InsertMode::insertOrReplace));
  }
};

TEST_F(ProjectNavProvidersTest, the_order_puts_pins_first_then_stored_activity_and_survives_equal_rebuilds) {
  const auto web = store("web", "local", "/src/web");
  const auto api = store("api", "box", "/srv/api");
  const auto docs = store("docs", "local", "/src/docs", 500.0);
  auto keep = container_->listen(projectNavOrderProvider, [](const auto&, const auto&) {});
  ASSERT_TRUE(runUntil([&] { return container_->read(projectNavOrderProvider)->ids.size() == 3; }));
  EXPECT_EQ(*container_->read(projectNavOrderProvider), (ProjectNavOrder{{docs.id, api.id, web.id}, 1}));

  // Activity is looked up by host and path: the same path on another host
  // gives nothing.
  recordActivity("box", "/src/web", 1'700'000'000'000);
  recordActivity("local", "/src/web", 1'700'000'000'000);
  ASSERT_TRUE(runUntil([&] { return container_->read(projectNavOrderProvider)->ids[1] == web.id; }));
  EXPECT_EQ(*container_->read(projectNavOrderProvider), (ProjectNavOrder{{docs.id, web.id, api.id}, 1}));
  EXPECT_EQ(watched(projectNavEntryProvider(web.id))->value().lastActivity,
            Instant::fromMicrosecondsSinceEpoch(1'700'000'000'000'000, true));
  EXPECT_EQ(watched(projectNavEntryProvider(api.id))->value().lastActivity, std::nullopt);

  // A rename keeps the order: watchers of the rail see the same value.
  const auto before = container_->read(projectNavOrderProvider);
  auto renamed = api;
  renamed.name = "zz-api";
  run(database().upsertProject(renamed, "local", false));
  ASSERT_TRUE(runUntil([&] { return container_->read(projectNavEntryProvider(api.id))->value().config.name == "zz-api"; }));
  EXPECT_EQ(container_->read(projectNavOrderProvider), before);
  EXPECT_EQ(*watched(projectNavEntryProvider("no-such-project")), std::nullopt);
}

TEST_F(ProjectNavProvidersTest, selection_follows_the_stored_navigation_and_never_the_profile_pane) {
  const auto web = store("web", "local", "/src/web");
  const auto api = store("api", "local", "/src/api");
  EXPECT_FALSE(*watched(projectNavSelectedProvider(web.id)));
  watched(projectNavSelectedProvider(api.id));

  run(database().setActiveNavigation("local", "project", web.id, "devices", std::nullopt, false));
  ASSERT_TRUE(runUntil([&] { return *container_->read(projectNavSelectedProvider(web.id)); }));
  EXPECT_FALSE(*container_->read(projectNavSelectedProvider(api.id)));

  run(database().setProfileNavigation("local", "devices", std::nullopt, false));
  ASSERT_TRUE(runUntil([&] { return !*container_->read(projectNavSelectedProvider(web.id)); }));
}

TEST_F(ProjectNavProvidersTest, a_name_on_two_hosts_marks_both_projects_until_one_is_renamed) {
  const auto here = store("api", "local", "/src/api");
  const auto there = store("API ", "box", "/srv/api");
  const auto alone = store("web", "box", "/srv/web");
  watched(projectNavNameSharedAcrossHostsProvider(here.id));
  ASSERT_TRUE(runUntil([&] { return *container_->read(projectNavNameSharedAcrossHostsProvider(here.id)); }));
  EXPECT_TRUE(*watched(projectNavNameSharedAcrossHostsProvider(there.id)));
  EXPECT_FALSE(*watched(projectNavNameSharedAcrossHostsProvider(alone.id)));

  auto renamed = there;
  renamed.name = "api-old";
  run(database().upsertProject(renamed, "local", false));
  ASSERT_TRUE(runUntil([&] { return !*container_->read(projectNavNameSharedAcrossHostsProvider(here.id)); }));
  EXPECT_FALSE(*watched(projectNavNameSharedAcrossHostsProvider(there.id)));

  // This computer named by its installation id is the same host as "local".
  store("api", installationId(), "/src/api-copy");
  watched(projectsProvider);
  ASSERT_TRUE(runUntil([&] { return container_->read(projectsProvider).valueOrNull()->size() == 4; }));
  EXPECT_FALSE(*watched(projectNavNameSharedAcrossHostsProvider(here.id)));
}

TEST_F(ProjectNavProvidersTest, availability_comes_from_this_computer_and_the_accounts_last_sight) {
  AccountHost recent;
  recent.id = "machine-recent";
  recent.canHost = true;
  recent.lastSeenAt = clock().now() - std::chrono::seconds(30);
  AccountHost offline = recent;
  offline.id = "machine-offline";
  offline.presenceOnline = false;
  offline.lastSeenAt = clock().now() - std::chrono::hours(2);
  machines_.add({recent, offline});
  const std::string self = installationId();

  const std::pair<std::string, HostAvailability> cases[] = {
      {"local", HostAvailability::connected},
      {self, HostAvailability::connected},
      {"machine-recent", HostAvailability::recentlySeen},
      {"machine-offline", HostAvailability::unavailable},
      {"never-heard-of", HostAvailability::unknown},
  };
  for (const auto& [hostId, expected] : cases) {
    watched(projectHostAvailabilityProvider(hostId));
    EXPECT_TRUE(runUntil([&] { return *container_->read(projectHostAvailabilityProvider(hostId)) == expected; }))
        << hostId;
  }

  // Ten minutes after the last sight the machine is no longer recent, with
  // no other change to trigger it.
  advance(std::chrono::minutes(10));
  EXPECT_EQ(*container_->read(projectHostAvailabilityProvider("machine-recent")), HostAvailability::unknown);
}

TEST_F(ProjectNavProvidersTest, host_labels_name_every_host_and_this_computer_alike_under_both_its_ids) {
  users_.add(AuthUser{"user-1"});
  run(database().upsertSshHost(
      HostConfig{.id = "b1b2c3", .name = "Build box", .address = "10.0.0.7", .username = "me"}));
  watched(projectNavHostLabelsProvider);
  ASSERT_TRUE(runUntil([&] { return container_->read(projectNavHostLabelsProvider)->contains("b1b2c3"); }));
  EXPECT_EQ(*container_->read(projectNavHostLabelsProvider),
            (ProjectNavHostLabels{{"local", "This computer (loca)"}, {"b1b2c3", "Build box (b1b2)"}}));

  // This computer among the account's machines names "local" too; a machine
  // that cannot host is in no host list, yet its projects keep their name.
  const std::string self = installationId();
  AccountHost laptop;
  laptop.id = self;
  laptop.name = "Work laptop";
  laptop.canHost = true;
  AccountHost studio;
  studio.id = "m9x8";
  studio.name = "Studio";
  machines_.add({laptop, studio});
  const std::string laptopLabel = "Work laptop (" + self.substr(0, 4) + ")";
  ASSERT_TRUE(runUntil([&] { return container_->read(projectNavHostLabelsProvider)->size() == 4; }));
  EXPECT_EQ(*container_->read(projectNavHostLabelsProvider),
            (ProjectNavHostLabels{{"local", laptopLabel},
                                  {self, laptopLabel},
                                  {"b1b2c3", "Build box (b1b2)"},
                                  {"m9x8", "Studio (m9x8)"}}));
}

}  // namespace
}  // namespace vessa
