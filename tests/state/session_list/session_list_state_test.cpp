/*
 * Drives the providers that a session list reads and checks what they publish as time, the
 * catalog, stored navigation, open tabs or account hosts change. The session tests feed a catalog
 * and a tmux list under a clock they move themselves; the navigation tests write to the database
 * and the tabs. Updates arrive with a delay, so the tests listen first, then wait for the expected
 * state before they read.
 */
#include "state/session_list/session_list_state.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "domain/observation/agent_tmux_routing.h"
#include "state/terminal/open_tabs.h"
#include "../projects/projects_fixture.h"
#include "../session_catalog/session_catalog_fixture.h"

namespace vessa {
namespace {

using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;
using test::kProject;

class SessionListStateTest : public test::SessionCatalogTest {
 protected:
  // A fresh computation, as after the list's boundary timer fires.
  template <class P>
  auto freshly(const P& provider) {
    // The subscription is local and ends with the call, so the next call computes again under the
    // clock of its own time. The value is returned as a copy and outlives it.
    auto subscription = container_->listen(provider, [](const auto&, const auto&) {});
    runUntilIdle();
    return *container_->read(provider);
  }
  // The inputs kept delivered, so only the time moves between readings.
  void watchAll() {
    subscriptions_.push_back(
        container_->listen(projectCatalogSessionStructureProvider(kProject), [](const auto&, const auto&) {}));
    subscriptions_.push_back(container_->listen(catalogSessionRuntimesProvider(kProject), [](const auto&, const auto&) {}));
    // Waits for both the rows and the runtimes, since the boundary is drawn from listed sessions
    // and from when they were observed.
    runUntil([&] {
      return container_->read(projectCatalogSessionStructureProvider(kProject))->rowsLoaded &&
             container_->read(catalogSessionRuntimesProvider(kProject)).hasValue();
    });
  }
  // A session seen present at the given instant, from which its lease runs.
  HostSessionRuntimeUpdate observed(const AgentSessionRef& ref, Instant at) {
    return {.key = keyOf(ref), .runtime = {.presenceKnown = true, .present = true, .observedAt = at}};
  }
};

TEST_F(SessionListStateTest, the_prompt_lease_boundary_is_the_first_listed_observation_to_expire) {
  const Instant at0100 = now();  // the test's 10:01:00
  const auto early = session('a', at0100 - minutes(5));
  const auto later = session('b', at0100 - minutes(5));
  const auto subAgent = session('c', at0100 - minutes(5)).withSpawnedByAgent(true);
  // The expected values put each boundary 90.001 s after the observation. The early one, seen at
  // 10:00:00, gives 10:01:30.001, and the later one, seen at 10:00:30, gives 10:02:00.001. The
  // sub-agent, seen at 09:59:50, would come first with 10:01:20.001 if it counted.
  store({early, later, subAgent}, {observed(early, at0100 - seconds(60)), observed(later, at0100 - seconds(30)),
                                   observed(subAgent, at0100 - seconds(70))});
  watchAll();
  ASSERT_EQ(now(), at0100) << "the store took no virtual time";

  EXPECT_EQ(freshly(projectPromptLeaseBoundaryProvider(kProject)), at0100 + milliseconds(30'001))
      << "10:01:30.001; the sub-agent's earlier expiry does not count";
  // It is now 10:02:00. The early boundary has passed and the later one is 1 ms ahead, so that one
  // is reported.
  advance(seconds(60));
  EXPECT_EQ(freshly(projectPromptLeaseBoundaryProvider(kProject)), at0100 + milliseconds(60'001));
  // Now the clock stands exactly on the last boundary. A boundary equal to the present no longer
  // lies ahead, so none is left.
  advance(milliseconds(1));
  EXPECT_EQ(freshly(projectPromptLeaseBoundaryProvider(kProject)), std::nullopt);
}

TEST_F(SessionListStateTest, sessions_without_a_live_terminal_are_dead_only_once_the_tmux_list_has_delivered) {
  const auto quiet = session('a', now() - minutes(30));
  store({quiet});
  const SessionListAgentTargetKey key{.project = kProject, .session = {AgentKind::claude, quiet.id}};
  auto subscription = container_->listen(sessionListAgentTargetProvider(key), [](const auto&, const auto&) {});
  // Before the tmux list is in, a missing terminal cannot be told from one not yet listed, so the
  // status stays unknown.
  EXPECT_EQ(container_->read(sessionListAgentTargetProvider(key))->status, AgentTmuxTargetStatus::unknown);
  ASSERT_TRUE(runUntil([&] { return container_->read(projectSessionRefsProvider(kProject))->tmuxAuthoritative; }));
  EXPECT_EQ(container_->read(sessionListAgentTargetProvider(key))->status, AgentTmuxTargetStatus::dead);

  // The terminal is matched to the session through the name that agentTmuxSessionName derives from
  // its id.
  storeTmux({tmux(agentTmuxSessionName(quiet.id), now(), "claude")});
  ASSERT_TRUE(runUntil(
      [&] { return container_->read(sessionListAgentTargetProvider(key))->status == AgentTmuxTargetStatus::live; }));
  EXPECT_EQ(container_->read(sessionListAgentTargetProvider(key))->targetName, agentTmuxSessionName(quiet.id));
  // The same id under another agent kind. The kind is part of the key, so this finds no listed
  // session and gives the default target.
  const SessionListAgentTargetKey unlisted{.project = kProject, .session = {AgentKind::codex, quiet.id}};
  EXPECT_EQ(freshly(sessionListAgentTargetProvider(unlisted)), SessionListAgentTarget{});
}

TEST_F(SessionListStateTest, a_new_title_reaches_no_routing_watcher) {
  auto renamed = session('a', now() - minutes(30));
  store({renamed});
  int notified = 0;
  auto subscription = container_->listen(projectSessionRefsProvider(kProject), [&](const auto&, const auto&) { ++notified; });
  ASSERT_TRUE(runUntil([&] { return container_->read(projectSessionRefsProvider(kProject))->tmuxAuthoritative; }));
  // Counted after the tmux list has arrived, because that arrival may notify the watcher too.
  const int before = notified;
  renamed.title = "a new name";
  store({renamed});
  // Waiting until the title provider shows the new name proves that the change went through.
  // Without that, the equal count could just mean nothing had arrived yet.
  auto title = container_->listen(catalogSessionTitleProvider(keyOf(renamed)), [](const auto&, const auto&) {});
  ASSERT_TRUE(runUntil([&] { return *container_->read(catalogSessionTitleProvider(keyOf(renamed))) == "a new name"; }));
  EXPECT_EQ(notified, before);
}

class SessionListNavigationTest : public test::ProjectsTest<> {};

TEST_F(SessionListNavigationTest, a_row_is_selected_by_its_projects_navigation_only_while_that_project_is_shown) {
  const auto web = store("web", "local", "/src/web");
  const auto api = store("api", "local", "/src/api");
  const SessionListRowSelectionKey row{.navId = "s-1", .navKind = "agent", .projectId = web.id, .tabId = "local/agent:claude:s-1"};
  const SessionListRowSelectionKey otherRow{.navId = "s-2", .navKind = "agent", .projectId = web.id, .tabId = "t-2"};
  watched(sessionListRowSelectedProvider(row));
  watched(sessionListRowSelectedProvider(otherRow));
  // Two records work together: the project remembers which row it had selected, and the active
  // navigation says which project is shown. A row is selected only while both point to it.
  run(database().setProjectNavigation("local", web.id, "agent", "s-1", std::nullopt, false));
  run(database().setActiveNavigation("local", "project", web.id, "devices", std::nullopt, false));
  ASSERT_TRUE(runUntil([&] { return *container_->read(sessionListRowSelectedProvider(row)); }));
  EXPECT_FALSE(*container_->read(sessionListRowSelectedProvider(otherRow)));
  EXPECT_EQ(*watched(projectNavSelectionProvider(web.id)),
            (ProjectNavSelection{.isActive = true, .selectedId = "s-1", .selectedKind = "agent"}));
  EXPECT_EQ(*watched(projectNavSelectionProvider(api.id)), ProjectNavSelection{});

  // Nothing here clears the project's stored s-1; that the project is no longer shown is enough to
  // deselect the row.
  run(database().setProfileNavigation("local", "devices", std::nullopt, false));
  ASSERT_TRUE(runUntil([&] { return !*container_->read(sessionListRowSelectedProvider(row)); }));
  EXPECT_EQ(*container_->read(projectNavSelectionProvider(web.id)), ProjectNavSelection{});
}

TEST_F(SessionListNavigationTest, an_open_tab_of_the_selection_picks_its_row_by_tab_id) {
  const auto web = store("web", "local", "/src/web");
  // This row and the next agree in everything but the host at the front of the tab id, local
  // against box, so only the tab id can tell them apart.
  const SessionListRowSelectionKey tabRow{
      .navId = "s-1", .navKind = "agent", .projectId = web.id, .tabId = "local/agent:claude:s-1"};
  // Same navigation id, but the row of another host's session.
  const SessionListRowSelectionKey sameId{
      .navId = "s-1", .navKind = "agent", .projectId = web.id, .tabId = "box/agent:claude:s-1"};
  watched(sessionListRowSelectedProvider(tabRow));
  watched(sessionListRowSelectedProvider(sameId));
  run(database().setActiveNavigation("local", "project", web.id, "devices", std::nullopt, false));
  // The ref leaves its agent at the default, which the tab id expected below shows to be claude.
  container_->read(tabsProvider.notifier())
      ->openAgentSession(std::nullopt, nullptr, "local", web.id, web.path, AgentSessionRef{.id = "s-1"});
  ASSERT_TRUE(runUntil([&] { return *container_->read(sessionListRowSelectedProvider(tabRow)); }));
  EXPECT_EQ(*container_->read(selectedTabIdProvider), "local/agent:claude:s-1");
  EXPECT_FALSE(*container_->read(sessionListRowSelectedProvider(sameId)));
  container_->read(tabsProvider.notifier())->close("local/agent:claude:s-1");
}

TEST_F(SessionListNavigationTest, host_health_names_the_account_host_and_why_it_is_away) {
  AccountHost asleep;
  asleep.id = "mac-1";
  asleep.name = "Studio";
  // Able to host, not online and last seen 14 minutes ago: this combination is expected to read as
  // appNotRunning.
  asleep.canHost = true;
  asleep.presenceOnline = false;
  asleep.lastSeenAt = clock().now() - std::chrono::minutes(14);
  machines_.add({asleep});
  watched(sessionListHostHealthProvider("mac-1"));
  ASSERT_TRUE(runUntil([&] { return container_->read(sessionListHostHealthProvider("mac-1"))->known; }));
  EXPECT_EQ(*container_->read(sessionListHostHealthProvider("mac-1")),
            (SessionListHostHealth{.known = true, .name = "Studio", .reason = HostOfflineReason::appNotRunning}));
  // An id that no account host has gives the default health, whose known flag is false, so it is
  // not reported as offline.
  EXPECT_EQ(*watched(sessionListHostHealthProvider("unknown")), SessionListHostHealth{});
}

}  // namespace
}  // namespace vessa
