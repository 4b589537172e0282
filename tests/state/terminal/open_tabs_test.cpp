/*
 * Exercises the list of open terminal and agent tabs together with the navigation that says which
 * one is current. The open calls find a tab by its id, host/name for a terminal and
 * host/agent:claude:session for an agent, and either add it or update its record while keeping its
 * controller. Unless select = false is passed, they also move the navigation selection, from which
 * the current tab and its display name follow. The tests wait for such a change with runUntil, and
 * use runUntilIdle before checking that nothing changed.
 */
#include "state/terminal/open_tabs.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "state/agent_sessions/agent_sessions_stream.h"
#include "state/navigation/active_navigation_writer.h"
#include "state/navigation/nav_context.h"
#include "state/session_catalog/reactive_session_catalog.h"
#include "state/terminal/terminal_session_controller.h"
#include "../projects/projects_fixture.h"

namespace vessa {
namespace {

// No agent kind is set here; the tab ids below show that such a reference counts as claude. The
// title is optional because several tests depend on what a tab shows without one.
AgentSessionRef agentSession(std::string id, std::optional<std::string> title = std::nullopt,
                             std::string filePath = "/home/u/.claude/projects/p/s.jsonl") {
  AgentSessionRef ref;
  ref.id = std::move(id);
  ref.title = std::move(title);
  ref.filePath = std::move(filePath);
  return ref;
}

// The real tab list and navigation over a real database. The catalog's
// session titles and the host's listings are the test's, so a display name
// can be followed through each source.
class OpenTabsTest : public test::ProjectsTest<> {
 protected:
  std::vector<ProviderOverride> extraOverrides() override {
    return {
        catalogSessionTitleProvider.overrideWith([this](Ref, const AgentSessionKey& key) {
          // The map is read when the provider is built, so a test that changes catalogTitles_ must
          // invalidate the provider for that key before the new title can show.
          const auto found = catalogTitles_.find(key.sessionId);
          return std::make_shared<const std::optional<std::string>>(
              found == catalogTitles_.end() ? std::nullopt : std::optional<std::string>(found->second));
        }),
        agentSessionsProvider.overrideWith([this](Ref, const ProjectKey&) { return listings_.stream(); }),
    };
  }

  TabsNotifier& tabs() { return *container_->read(tabsProvider.notifier()); }
  // States and tabs are handed out as shared pointers to const data. Comparing two of these
  // pointers tells whether a new record was published, and an old record can still be read after a
  // change.
  std::shared_ptr<const TabsState> tabsState() { return container_->read(tabsProvider); }
  std::shared_ptr<const OpenTab> tab(const std::string& id) {
    for (const auto& open : tabsState()->tabs) {
      if (open->id == id) return open;
    }
    return nullptr;
  }
  bool holds(const std::string& name) { return tab("h1/" + name)->controller->holdsAttachSlot(); }
  NavContext context() { return *watched(navFinalProvider); }
  // The signed-out profile is known, so navigation writes are accepted.
  void waitForProfile() {
    ASSERT_TRUE(runUntil([&] { return *watched(navigationProfileIdProvider) == "local"; }));
  }

  std::map<std::string, std::string> catalogTitles_;
  // One stream serves every project, since the override ignores its key.
  StreamController<AgentSessionsResult> listings_{true};
};

TEST_F(OpenTabsTest, reopening_a_tmux_session_keeps_its_tab_its_controller_and_its_command) {
  tabs().openOrSelect("attach first", nullptr, "h1", "p1", "work", "$3", {.dir = "/srv/a", .select = false});
  const auto first = tab("h1/work");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->title, "work");
  EXPECT_EQ(first->sessionKind, "tmux");
  EXPECT_EQ(first->sessionId, "$3");
  EXPECT_EQ(first->path, "/srv/a");

  // The tab is found again as h1/work, and its controller already has a command, so the new one is
  // not taken.
  tabs().openOrSelect("attach second", nullptr, "h1", "p1", "work", "$3", {.dir = "/srv/a", .select = false});
  EXPECT_EQ(tab("h1/work"), first) << "nothing differed, so the record stays";
  EXPECT_EQ(first->controller->attachCommand().value(), "attach first");

  // The id is made of host and name, so a changed project does not open a second tab: p1 becomes
  // p2 and /srv/a becomes /srv/b in a new record that shares the controller.
  tabs().openOrSelect(std::nullopt, nullptr, "h1", "p2", "work", std::nullopt,
                      {.projectPath = "/srv/b", .select = false});
  ASSERT_EQ(tabsState()->tabs.size(), 1u);
  const auto moved = tab("h1/work");
  EXPECT_NE(moved, first);
  EXPECT_EQ(moved->controller, first->controller);
  EXPECT_EQ(moved->projectId, "p2");
  EXPECT_EQ(moved->path, "/srv/b");
  EXPECT_EQ(moved->sessionKind, "tmux") << "without a tmux id the kind and id stay";
  EXPECT_EQ(moved->sessionId, "$3");
}

TEST_F(OpenTabsTest, a_terminal_opened_without_a_command_attaches_by_creating_its_session) {
  tabs().openOrSelect(std::nullopt, nullptr, "h1", std::nullopt, "vc-scratch", std::nullopt,
                      {.dir = "/srv/a", .select = false});
  const auto opened = tab("h1/vc-scratch");
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(opened->sessionKind, std::nullopt);
  EXPECT_EQ(opened->sessionId, std::nullopt);
  // A missing command becomes an empty text, so the searches below fail with a message instead of
  // reading an empty optional. In tmux, new -A attaches to the named session if it exists and
  // creates it otherwise.
  const auto command = opened->controller->attachCommand().value().value_or("");
  EXPECT_NE(command.find("new -A -s"), std::string::npos) << command;
  EXPECT_NE(command.find("/srv/a"), std::string::npos) << command;
  EXPECT_EQ(opened->controller->status().value(), TabStatus::waiting) << "no connection yet";
}

// Every tab here has a command and attaches by itself, so each holds a slot
// until it gives it up.
TEST_F(OpenTabsTest, at_most_the_two_most_recently_activated_terminals_keep_their_slots) {
  // Opening counts as activation even with select = false, so the test can set the order without
  // moving the navigation.
  auto open = [&](const std::string& name, std::optional<std::string> tmuxId = "$1") {
    tabs().openOrSelect("attach " + name, nullptr, "h1", "p1", name, tmuxId, {.select = false});
  };
  // The activation order becomes a, b. Opening c makes it a, b, c with three holders, so a gives
  // way, and opening d later does the same to b.
  open("a");
  open("b");
  EXPECT_TRUE(holds("a"));
  EXPECT_TRUE(holds("b"));
  // A terminal without a session id still counts as activated.
  open("c", std::nullopt);
  EXPECT_FALSE(holds("a")) << "a was activated longest ago";
  EXPECT_TRUE(holds("b"));
  EXPECT_TRUE(holds("c"));
  EXPECT_EQ(tab("h1/a")->controller->status().value(), TabStatus::waiting);

  open("d");
  EXPECT_FALSE(holds("b"));
  EXPECT_TRUE(holds("c"));
  EXPECT_TRUE(holds("d"));

  // With two holders, activating a released terminal releases nothing.
  tabs().markTerminalActive("h1/a");
  EXPECT_TRUE(holds("c"));
  EXPECT_TRUE(holds("d"));

  // Activated again it attaches: of the three holders the one not among the
  // two most recent (a, d) gives its slot up.
  tab("h1/a")->controller->ensureAttached();
  tabs().markTerminalActive("h1/a");
  EXPECT_TRUE(holds("a"));
  EXPECT_FALSE(holds("c"));
  EXPECT_TRUE(holds("d"));

  // An id that is no tab does not stay in the order and so keeps no slot:
  // here it would otherwise push d out of the two most recent.
  tab("h1/c")->controller->ensureAttached();
  tabs().markTerminalActive("h1/ghost");
  EXPECT_TRUE(holds("a"));
  EXPECT_TRUE(holds("d"));
  // Attaching alone is not activation: c attached last, but d and a were activated after it, so c
  // is the one released.
  EXPECT_FALSE(holds("c"));
}

TEST_F(OpenTabsTest, an_agent_tab_takes_a_new_command_only_when_one_is_given_or_it_has_none) {
  tabs().openAgentSession(std::nullopt, nullptr, "h1", "p1", "/srv/a", agentSession("5d2a0b6f-9c1e-4b7e"),
                          {.select = false});
  const auto id = "h1/agent:claude:5d2a0b6f-9c1e-4b7e";
  const auto opened = tab(id);
  ASSERT_NE(opened, nullptr);
  // The name is vc- followed by the start of the session id, here 5d2a0b6f.
  EXPECT_EQ(opened->title, "vc-5d2a0b6f") << "no title: the agent's tmux name";
  EXPECT_EQ(opened->sessionKind, "agent");
  EXPECT_FALSE(opened->controller->attachImmediately()) << "not asked to attach now";
  EXPECT_FALSE(opened->controller->holdsAttachSlot());

  // The tab had no command yet, so this one is accepted by the controller it already has.
  tabs().openAgentSession("attach vc-5d2a0b6f", nullptr, "h1", "p1", "/srv/a",
                          agentSession("5d2a0b6f-9c1e-4b7e", "Fix the build"),
                          {.select = false, .liveTerminalSessionName = "vc-owner"});
  const auto titled = tab(id);
  EXPECT_EQ(titled->controller, opened->controller);
  EXPECT_EQ(titled->title, "Fix the build");
  EXPECT_EQ(titled->liveTerminalSessionName, "vc-owner");
  EXPECT_EQ(titled->controller->attachCommand().value(), "attach vc-5d2a0b6f");

  tabs().openAgentSession(std::nullopt, nullptr, "h1", "p1", "/srv/a", agentSession("5d2a0b6f-9c1e-4b7e"),
                          {.select = false});
  const auto again = tab(id);
  EXPECT_EQ(again->controller->attachCommand().value(), "attach vc-5d2a0b6f") << "none given: the command stays";
  EXPECT_EQ(again->title, "Fix the build") << "no title: the previous one stays";
  EXPECT_EQ(again->liveTerminalSessionName, std::nullopt) << "live-terminal fields come from each call";

  // The flag makes the missing command an answer and not an omission: the same call without it,
  // just above, left the command in place.
  tabs().openAgentSession(std::nullopt, nullptr, "h1", "p1", "/srv/a", agentSession("5d2a0b6f-9c1e-4b7e"),
                          {.select = false, .terminalTargetAuthoritative = true});
  EXPECT_EQ(tab(id)->controller->attachCommand().value(), std::nullopt) << "an authoritative none replaces it";
}

TEST_F(OpenTabsTest, a_new_transcript_path_changes_only_the_agent_tab_of_that_session) {
  tabs().openAgentSession(std::nullopt, nullptr, "h1", "p1", "/srv/a", agentSession("s1", "One", "/old.jsonl"),
                          {.select = false});
  tabs().openOrSelect("attach", nullptr, "h1", "p1", "plain", "$1", {.select = false});
  const auto agentTab = "h1/agent:claude:s1";
  struct Case {
    const char* name;
    std::string path;
    std::string session;
    std::string tabId;
  };
  // Each case breaks one condition for an update: a path that is not empty and differs from the
  // stored one, an open agent tab with that id, and a matching session id.
  const std::vector<Case> unchanged = {
      {"empty path", "", "s1", agentTab},
      {"no such tab", "/new.jsonl", "s1", "h1/agent:claude:nope"},
      {"a terminal tab", "/new.jsonl", "s1", "h1/plain"},
      {"another session", "/new.jsonl", "s2", agentTab},
      {"the path it has", "/old.jsonl", "s1", agentTab},
  };
  for (const auto& c : unchanged) {
    // The later check compares pointers, not contents, so even an equal state published again
    // would fail it.
    const auto before = tabsState();
    EXPECT_FALSE(tabs().updateAgentSessionSource(c.path, agentSession(c.session), c.tabId)) << c.name;
    EXPECT_EQ(tabsState(), before) << c.name << ": nothing published";
  }
  // The reference passed here has no title and the default file path. The path argument is what
  // gets stored, and the missing title does not clear the stored one.
  EXPECT_TRUE(tabs().updateAgentSessionSource("/new.jsonl", agentSession("s1"), agentTab));
  EXPECT_EQ(tab(agentTab)->agentSession->filePath, "/new.jsonl");
  EXPECT_EQ(tab(agentTab)->agentSession->title, "One") << "the rest of the session stays";
}

TEST_F(OpenTabsTest, closing_a_tab_disposes_its_controller_and_reopening_makes_a_fresh_one) {
  tabs().openOrSelect("attach a", nullptr, "h1", "p1", "a", "$1", {.select = false});
  tabs().openOrSelect("attach b", nullptr, "h1", "p1", "b", "$2", {.select = false});
  // This copy of the pointer keeps the controller reachable after its tab is gone, so its disposal
  // can be checked.
  const auto closed = tab("h1/a")->controller;
  // The failure marks the old controller: if reopening reused it, the new tab would start as
  // failed and not as waiting.
  closed->failConnection("Connection refused");
  tabs().close("h1/a");
  tabs().close("h1/unknown");
  ASSERT_EQ(tabsState()->tabs.size(), 1u);
  EXPECT_EQ(tabsState()->tabs[0]->id, "h1/b");
  EXPECT_TRUE(closed->isDisposed());
  EXPECT_FALSE(closed->holdsAttachSlot());

  tabs().openOrSelect("attach a", nullptr, "h1", "p1", "a", "$1", {.select = false});
  EXPECT_NE(tab("h1/a")->controller, closed);
  EXPECT_EQ(tab("h1/a")->controller->status().value(), TabStatus::waiting);
  EXPECT_EQ(tabsState()->tabs[1]->id, "h1/a") << "appended after the tabs still open";
}

TEST_F(OpenTabsTest, connection_outcomes_reach_the_controller_of_that_tab_only) {
  tabs().openAgentSession("attach", nullptr, "h1", "p1", "/srv/a", agentSession("s1"),
                          {.select = false, .attachNow = true});
  tabs().openAgentSession("attach", nullptr, "h1", "p1", "/srv/a", agentSession("s2"), {.select = false});
  tabs().failConnection("h1/agent:claude:s1", "Host unreachable");
  // An id without a tab is ignored; the checks below would show its message if it reached s1, or a
  // failed status if it reached s2.
  tabs().failConnection("h1/agent:claude:nope", "ignored");
  EXPECT_EQ(tab("h1/agent:claude:s1")->controller->status().value(), TabStatus::failed);
  EXPECT_EQ(tab("h1/agent:claude:s1")->controller->error().value(), "Host unreachable");
  EXPECT_EQ(tab("h1/agent:claude:s2")->controller->status().value(), TabStatus::waiting);
}

TEST_F(OpenTabsTest, the_current_tab_follows_the_navigation_selection) {
  waitForProfile();
  const auto project = store("api", "local", "/srv/api");
  // The optional is empty when no tab is current; otherwise it holds the tab pointer, hence
  // (*current())->id below.
  const auto current = [&] { return *watched(currentTabProvider); };

  tabs().openOrSelect("attach", nullptr, "local", project.id, "work", "$4");
  ASSERT_TRUE(runUntil([&] { return context().selectedSessionId == "$4"; }));
  EXPECT_EQ(context().selectedSessionKind, "tmux");
  ASSERT_TRUE(current().has_value());
  EXPECT_EQ((*current())->id, "local/work");

  // Not selected: the navigation stays on the terminal.
  tabs().openAgentSession("attach", nullptr, "local", project.id, "/srv/api", agentSession("s1"),
                          {.select = false, .attachNow = true});
  // There is no change to wait for, so pending work is run first; otherwise the check could pass
  // merely because a write was still under way.
  runUntilIdle();
  EXPECT_EQ(context().selectedSessionId, "$4");

  // The session's tab is already open. Without select = false the call now moves the navigation
  // from $4 to s1.
  tabs().openAgentSession(std::nullopt, nullptr, "local", project.id, "/srv/api", agentSession("s1"));
  ASSERT_TRUE(runUntil([&] { return context().selectedSessionId == "s1"; }));
  ASSERT_TRUE(current().has_value());
  EXPECT_EQ((*current())->id, "local/agent:claude:s1");

  run(tabs().deselect());
  ASSERT_TRUE(runUntil([&] { return !context().selectedSessionId; }));
  EXPECT_FALSE(current().has_value());
  EXPECT_EQ(context().activeProjectId, project.id) << "the project stays open";
}

TEST_F(OpenTabsTest, deselect_without_any_project_does_nothing) {
  waitForProfile();
  run(tabs().deselect());
  runUntilIdle();
  EXPECT_EQ(context(), NavContext{});
}

TEST_F(OpenTabsTest, selecting_an_agent_session_by_navigation_opens_it_in_its_project) {
  EXPECT_EQ(context(), NavContext{}) << "nothing active yet";
  waitForProfile();
  const auto first = store("api", "local", "/srv/api");
  const auto second = store("web", "local", "/srv/web");
  // Selection needs only a project id and a session id. No tab is opened for it, as the empty tab
  // list at the end shows.
  run(tabs().selectByNavigation(first.id, "session-1"));
  ASSERT_TRUE(runUntil([&] { return context().selectedSessionId == "session-1"; }));
  EXPECT_EQ(context().activeProjectId, first.id);
  EXPECT_EQ(context().activeNavItemKind, "project");
  EXPECT_EQ(context().selectedSessionKind, "agent");

  run(tabs().selectByNavigation(second.id, "session-2"));
  ASSERT_TRUE(runUntil([&] { return context().selectedSessionId == "session-2"; }));
  EXPECT_EQ(context().activeProjectId, second.id);
  // Read from the database, since the context now shows the second project.
  const auto stored = run(database().projectNavigationState("local", first.id));
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->selectedSessionId, "session-1") << "each project keeps its own selection";
  EXPECT_FALSE(stored->localPendingSync) << "a signed-out navigation is not uploaded";

  // A refused selection must leave no trace in either place: the context keeps the second project,
  // and no row is stored under the unknown id.
  run(tabs().selectByNavigation("not-a-project", "session-3"));
  runUntilIdle();
  EXPECT_EQ(context().activeProjectId, second.id) << "a project of no profile is refused";
  EXPECT_FALSE(run(database().projectNavigationState("local", "not-a-project")));
  EXPECT_TRUE(tabsState()->tabs.empty()) << "the tab list is not touched";
}

TEST_F(OpenTabsTest, the_display_name_prefers_the_catalog_then_the_listing_then_the_tab_title) {
  waitForProfile();
  const auto project = store("api", "local", "/srv/api");
  const auto name = [&] { return *watched(currentTabDisplayNameProvider); };

  tabs().openOrSelect("attach", nullptr, "local", project.id, "work", "$4");
  ASSERT_TRUE(runUntil([&] { return context().selectedSessionId == "$4"; }));
  EXPECT_EQ(name(), "work") << "a terminal tab shows its title";

  tabs().openAgentSession(std::nullopt, nullptr, "local", project.id, "/srv/api", agentSession("s1", "Tab title"));
  ASSERT_TRUE(runUntil([&] { return context().selectedSessionId == "s1"; }));
  EXPECT_EQ(name(), "Tab title") << "nothing listed yet";

  AgentSessionsResult listing;
  listing.spawned = std::make_shared<const std::vector<AgentSessionRef>>(
      std::vector<AgentSessionRef>{agentSession("s1", "Listed title")});
  // The listed s1 has a different title from its tab, so the name tells which source was used.
  listings_.add(listing);
  ASSERT_TRUE(runUntil([&] { return name() == "Listed title"; })) << "found among the spawned sessions";

  listings_.addError(std::make_exception_ptr(StateError("listing failed")));
  runUntilIdle();
  EXPECT_EQ(name(), "Listed title") << "a failed listing keeps its last list";

  catalogTitles_["s1"] = "";
  // The key must equal the one the display name reads, agent, host and session id included, or the
  // invalidation would reach another provider instance and the name would not change.
  container_->invalidate(catalogSessionTitleProvider(AgentSessionKey{AgentKind::claude, "local", std::nullopt, "s1"}));
  runUntilIdle();
  EXPECT_EQ(name(), "Listed title") << "an empty catalog title does not count";

  catalogTitles_["s1"] = "Catalog title";
  container_->invalidate(catalogSessionTitleProvider(AgentSessionKey{AgentKind::claude, "local", std::nullopt, "s1"}));
  ASSERT_TRUE(runUntil([&] { return name() == "Catalog title"; }));
}

// The same tabs, with the titles the database's catalog rows hold.
class OpenTabsOverCatalogTest : public OpenTabsTest {
 protected:
  // The catalog title provider is not overridden here, so titles come from stored rows. No listing
  // is added in this class's test, which leaves the database and the tab's own title as sources.
  std::vector<ProviderOverride> extraOverrides() override {
    return {agentSessionsProvider.overrideWith([this](Ref, const ProjectKey&) { return listings_.stream(); })};
  }
  // Stores a single session for the given host. The test's two rows share the session id and the
  // default transcript path, so the host is what tells the sessions apart.
  void storeRow(const std::string& hostId, const AgentSessionRef& ref) {
    run(database().applyHostCatalogRefresh({{.projectPath = "/srv/api", .ref = ref, .mtimeMs = 1, .size = 10}}, hostId,
                                           {}));
  }
};

TEST_F(OpenTabsOverCatalogTest, the_display_name_is_the_stored_title_of_that_session_on_that_host) {
  waitForProfile();
  const auto project = store("api", "local", "/srv/api");
  const auto name = [&] { return *watched(currentTabDisplayNameProvider); };
  const AgentSessionKey key{AgentKind::claude, "local", std::nullopt, "s1"};
  storeRow("other-box", agentSession("s1", "Another host's title"));

  tabs().openAgentSession(std::nullopt, nullptr, "local", project.id, "/srv/api", agentSession("s1", "Tab title"));
  ASSERT_TRUE(runUntil([&] { return context().selectedSessionId == "s1"; }));
  // The result is not needed; the call starts the row provider so that the next line can wait for
  // its value. Without that wait the name could be the tab title only because the database had not
  // answered yet.
  watched(catalogSessionRowProvider(key));
  ASSERT_TRUE(runUntil([&] { return container_->read(catalogSessionRowProvider(key)).hasValue(); }));
  EXPECT_EQ(name(), "Tab title") << "the same id on another host is another session";

  const AgentSessionRef stored = agentSession("s1", "Stored title");
  // No invalidation follows, unlike in the test with the title map: a write to the database must
  // reach the name by itself.
  storeRow("local", stored);
  ASSERT_TRUE(runUntil([&] { return name() == "Stored title"; }));

  // The rename names the session by transcript path and key together, so the path is taken from
  // the reference that was stored.
  run(database().applyVerifiedSessionTitle(stored.filePath, key, "Renamed"));
  ASSERT_TRUE(runUntil([&] { return name() == "Renamed"; })) << "a rename reaches the open tab";
}

}  // namespace
}  // namespace vessa
