/*
 * Tests what the project navigation shows: the order of projects, the entry and selection of each,
 * shared names, host availability and host labels. Facts enter through the database or through
 * streams that the tests feed, such as discovered projects and account machines; the assertions
 * read the providers built on them. Since updates arrive by way of the loop, a test keeps a
 * provider watched, runs the loop until an expected value shows, and then checks what must not
 * have changed.
 */
#include "state/session_list/project_nav_providers.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "state/discovery/project_discovery.h"
#include "state/navigation/nav_context.h"
#include "state/session_catalog/reactive_session_catalog.h"
#include "../projects/projects_fixture.h"

namespace vessa {
namespace {

class ProjectNavProvidersTest : public test::ProjectsTest<> {
 protected:
  std::vector<ProviderOverride> extraOverrides() override {
    // Discovery gets this stream alone, so no project is discovered until a test calls discover.
    return {discoveryProvider.overrideWith([this](Ref) { return discovered_.stream(); })};
  }
  void discover(const std::vector<std::pair<ProjectConfig, Instant>>& projects) {
    std::vector<ProjectEntry> entries;
    for (const auto& [project, activity] : projects) entries.push_back({.project = project, .lastActivity = activity});
    discovered_.add(entries);
  }
  void markSynced(const std::string& hostId) {
    // Applies a refresh without entries: the host then counts as synced at revision 3 while it has
    // no activity to show.
    run(database().applyHostCatalogRefresh({}, hostId, {}, {.revision = 3}));
  }
  StreamController<std::vector<ProjectEntry>> discovered_;

  void recordActivity(const std::string& hostId, const std::string& path, std::int64_t milliseconds) {
    HostProjectActivitiesCompanion row;
    row.hostId = hostId;
    row.projectPath = path;
    row.lastActivityMs = milliseconds;
    // Replacing lets a test move the activity of one host and path by calling this again.
    run(database().store().insert(database().hostProjectActivities(), row, InsertMode::insertOrReplace));
  }
};

TEST_F(ProjectNavProvidersTest, the_order_puts_pins_first_then_stored_activity_and_survives_equal_rebuilds) {
  const auto web = store("web", "local", "/src/web");
  const auto api = store("api", "box", "/srv/api");
  // The fourth argument pins it: docs leads both orders below, and the 1 beside the ids counts the
  // pinned ones.
  const auto docs = store("docs", "local", "/src/docs", 500.0);
  // Listened to for the whole test, so that the waits below see the provider react to changes.
  auto keep = container_->listen(projectNavOrderProvider, [](const auto&, const auto&) {});
  ASSERT_TRUE(runUntil([&] { return container_->read(projectNavOrderProvider)->ids.size() == 3; }));
  EXPECT_EQ(*container_->read(projectNavOrderProvider), (ProjectNavOrder{{docs.id, api.id, web.id}, 1}));

  // Activity is looked up by host and path: the same path on another host
  // gives nothing.
  recordActivity("box", "/src/web", 1'700'000'000'000);
  // This row matches web's own host and moves it from third place to second, behind the pin and
  // before api, which has no activity.
  recordActivity("local", "/src/web", 1'700'000'000'000);
  ASSERT_TRUE(runUntil([&] { return container_->read(projectNavOrderProvider)->ids[1] == web.id; }));
  EXPECT_EQ(*container_->read(projectNavOrderProvider), (ProjectNavOrder{{docs.id, web.id, api.id}, 1}));
  watched(projectNavEntryProvider(web.id));
  ASSERT_TRUE(runUntil([&] { return container_->read(projectNavEntryProvider(web.id))->value().lastActivity.has_value(); }));
  // The row's milliseconds times 1000: 1'700'000'000'000 ms are 1'700'000'000'000'000 µs.
  EXPECT_EQ(container_->read(projectNavEntryProvider(web.id))->value().lastActivity,
            Instant::fromMicrosecondsSinceEpoch(1'700'000'000'000'000, true));
  EXPECT_EQ(watched(projectNavEntryProvider(api.id))->value().lastActivity, std::nullopt);

  // A rename keeps the order: watchers of the rail see the same value.
  const auto before = container_->read(projectNavOrderProvider);
  auto renamed = api;
  renamed.name = "zz-api";
  run(database().upsertProject(renamed, "local", false));
  ASSERT_TRUE(runUntil([&] { return container_->read(projectNavEntryProvider(api.id))->value().config.name == "zz-api"; }));
  // Compares the pointers, not the values behind them as above: an equal rebuild must not hand
  // watchers a new object.
  EXPECT_EQ(container_->read(projectNavOrderProvider), before);
  // An unknown id gives an empty entry, not an error.
  EXPECT_EQ(*watched(projectNavEntryProvider("no-such-project")), std::nullopt);
}

TEST_F(ProjectNavProvidersTest, selection_follows_the_active_project_which_the_profile_pane_keeps) {
  const auto web = store("web", "local", "/src/web");
  const auto api = store("api", "local", "/src/api");
  EXPECT_FALSE(*watched(projectNavSelectedProvider(web.id)));
  // Watched from the start, so its later reads follow the database as web's do.
  watched(projectNavSelectedProvider(api.id));

  run(database().setActiveNavigation("local", "project", web.id, "devices", std::nullopt, false));
  ASSERT_TRUE(runUntil([&] { return *container_->read(projectNavSelectedProvider(web.id)); }));
  EXPECT_FALSE(*container_->read(projectNavSelectedProvider(api.id)));

  // The tile itself yields to the profile pane; the project stays the one
  // the frame comes back to.
  run(database().setProfileNavigation("local", "devices", std::nullopt, false));
  // Waits for the profile pane to become the active item; without this the check below could be
  // answered by the state before it.
  runUntil([&] { return container_->read(navFinalProvider)->activeNavItemKind == "profile"; });
  EXPECT_TRUE(*container_->read(projectNavSelectedProvider(web.id)));
  run(database().setActiveNavigation("local", "project", api.id, "devices", std::nullopt, false));
  // Choosing another project is what moves the selection: web loses it as api gains it.
  ASSERT_TRUE(runUntil([&] { return *container_->read(projectNavSelectedProvider(api.id)); }));
  EXPECT_FALSE(*container_->read(projectNavSelectedProvider(web.id)));
}

TEST_F(ProjectNavProvidersTest, a_synced_catalog_decides_the_activity_and_discovery_only_stands_in_before_it) {
  const auto synced = store("synced", "box", "/srv/synced");
  const auto fresh = store("fresh", "new", "/srv/fresh");
  const auto early = Instant::fromSecondsSinceEpoch(1'700'000'000, true);
  // Ten minutes after early: if discovery counted for the synced project, that one would have the
  // newer time and lead the order.
  const auto late = Instant::fromSecondsSinceEpoch(1'700'000'600, true);
  markSynced("box");
  discover({{synced, late}, {fresh, early}});
  watched(projectNavEntryProvider(synced.id));
  watched(projectNavEntryProvider(fresh.id));
  watched(projectNavOrderProvider);
  watched(hostCatalogSyncStateProvider("box"));
  // Both facts must have arrived before an absence means anything: the sync state of "box" and the
  // entry of fresh.
  ASSERT_TRUE(runUntil([&] {
    const auto* state = container_->read(hostCatalogSyncStateProvider("box")).valueOrNull();
    return state && *state && container_->read(projectNavEntryProvider(fresh.id))->has_value();
  }));

  EXPECT_EQ(container_->read(projectNavEntryProvider(synced.id))->value().lastActivity, std::nullopt)
      << "the host's catalog has no activity row for it, whatever discovery says";
  EXPECT_EQ(container_->read(projectNavEntryProvider(fresh.id))->value().lastActivity, early);
  // Neither is pinned; fresh leads because it has an activity at all.
  EXPECT_EQ(container_->read(projectNavOrderProvider)->ids, (std::vector<std::string>{fresh.id, synced.id}));
}

TEST_F(ProjectNavProvidersTest, activity_within_the_same_minute_leaves_the_entry_equal) {
  const auto web = store("web", "local", "/src/web");
  const std::int64_t at101500 = 1'767'262'500'000;  // a whole minute
  recordActivity("local", "/src/web", at101500 + 5'000);
  int notified = 0;
  subscriptions_.push_back(
      container_->listen(projectNavEntryProvider(web.id), [&](const auto&, const auto&) { ++notified; }));
  // Gives 0 while the entry or its activity is missing, so it can be polled before the row has
  // arrived.
  const auto activityMs = [&] {
    const auto entry = container_->read(projectNavEntryProvider(web.id));
    return *entry && (*entry)->lastActivity ? (*entry)->lastActivity->millisecondsSinceEpoch() : 0;
  };
  ASSERT_TRUE(runUntil([&] { return activityMs() == at101500 + 5'000; }));
  const int before = notified;

  recordActivity("local", "/src/web", at101500 + 50'000);
  // The entry is meant to stay silent here, so the wait looks at the raw activity row to learn
  // that the write has come through.
  runUntil([&] {
    const auto* row = container_->read(hostProjectActivityProvider({"local", "/src/web"})).valueOrNull();
    return row && *row && (*row)->lastActivityMs == at101500 + 50'000;
  });
  EXPECT_EQ(notified, before);
  // 5 s and 50 s past lie in one minute; 60 s starts the next, and exactly one notification
  // follows.
  recordActivity("local", "/src/web", at101500 + 60'000);
  ASSERT_TRUE(runUntil([&] { return notified == before + 1; }));
  EXPECT_EQ(activityMs(), at101500 + 60'000);
}

TEST_F(ProjectNavProvidersTest, a_name_on_two_hosts_marks_both_projects_until_one_is_renamed) {
  const auto here = store("api", "local", "/src/api");
  // "API " with its capitals and trailing space still counts as "api": names are compared without
  // regard to either.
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
  // The fourth project must be in the list before the check, or a false could just mean that it
  // had not been seen yet.
  ASSERT_TRUE(runUntil([&] { return container_->read(projectsProvider).valueOrNull()->size() == 4; }));
  EXPECT_FALSE(*watched(projectNavNameSharedAcrossHostsProvider(here.id)));
}

TEST_F(ProjectNavProvidersTest, availability_comes_from_this_computer_and_the_accounts_last_sight) {
  AccountHost recent;
  recent.id = "machine-recent";
  recent.canHost = true;
  recent.lastSeenAt = clock().now() - std::chrono::seconds(30);
  // Copied before its own values are set, so it can host as well, but it is offline and was last
  // seen two hours ago.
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
  // Now 10 min 30 s have passed since the last sight. The result is unknown rather than
  // unavailable, which the table above gives to the machine whose presence is offline.
  EXPECT_EQ(*container_->read(projectHostAvailabilityProvider("machine-recent")), HostAvailability::unknown);
}

TEST_F(ProjectNavProvidersTest, host_labels_name_every_host_and_this_computer_alike_under_both_its_ids) {
  users_.add(AuthUser{"user-1"});
  run(database().upsertSshHost(
      HostConfig{.id = "b1b2c3", .name = "Build box", .address = "10.0.0.7", .username = "me"}));
  watched(projectNavHostLabelsProvider);
  ASSERT_TRUE(runUntil([&] { return container_->read(projectNavHostLabelsProvider)->contains("b1b2c3"); }));
  // A label is the name and the first four characters of the id: "b1b2c3" gives "Build box
  // (b1b2)", and "local" gives "loca".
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
  // Two labels become four: one more for the installation id and one for the studio. "local" is
  // kept but now carries the laptop's name and id.
  ASSERT_TRUE(runUntil([&] { return container_->read(projectNavHostLabelsProvider)->size() == 4; }));
  EXPECT_EQ(*container_->read(projectNavHostLabelsProvider),
            (ProjectNavHostLabels{{"local", laptopLabel},
                                  {self, laptopLabel},
                                  {"b1b2c3", "Build box (b1b2)"},
                                  {"m9x8", "Studio (m9x8)"}}));
}

}  // namespace
}  // namespace vessa
