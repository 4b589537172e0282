/*
 * Checks the rules that decide which hosts are asked for their projects, in what order, and what
 * is listed or cached from the result. The tests follow that path: order the hosts, choose those
 * to ask, filter the readable projects, list entries without asking, then complete and cache
 * entries that carry sessions. Small builders make the hosts, projects and sessions, and results
 * are mostly compared by id to keep the tables short.
 */
#include "domain/projects/project_discovery_rules.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

// With the default transport and an empty address this builds the paired machine of the tables
// below; a saved server has an address.
HostConfig host(std::string id, std::string address, HostTransport transport = HostTransport::direct) {
  return HostConfig{.id = std::move(id), .name = "", .address = std::move(address), .transport = transport};
}

// The defaults for name and path are not empty, so a project is visible unless a test passes ""
// for one of them.
ProjectConfig project(std::string id, std::string hostId, std::string name = "n", std::string path = "/p") {
  return ProjectConfig{std::move(id), std::move(name), std::move(hostId), std::move(path), std::nullopt, std::nullopt};
}

std::vector<std::string> idsOf(const std::vector<HostConfig>& hosts) {
  std::vector<std::string> ids;
  for (const auto& h : hosts) ids.push_back(h.id);
  return ids;
}

TEST(OrderHostsForDiscovery, puts_only_a_later_active_host_first_and_keeps_the_rest_in_order) {
  const std::vector<HostConfig> hosts{host("local", "", HostTransport::local), host("a", "a.example"),
                                      host("b", "b.example"), host("c", "c.example")};
  struct Case {
    const char* name;
    std::optional<std::string> active;
    std::vector<std::string> expected;
  };
  // The active host is pulled out and put first, neither swapped nor rotated: for "b" a swap would
  // give b, a, local, c and a rotation b, c, local, a.
  const Case cases[] = {
      {"no active host", std::nullopt, {"local", "a", "b", "c"}},
      {"unknown host", "gone", {"local", "a", "b", "c"}},
      {"already first", "local", {"local", "a", "b", "c"}},
      {"in the middle", "b", {"b", "local", "a", "c"}},
      {"last", "c", {"c", "local", "a", "b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(idsOf(orderHostsForDiscovery(hosts, c.active)), c.expected) << c.name;
  // An active id without any hosts must not bring a host into being.
  EXPECT_TRUE(orderHostsForDiscovery({}, "a").empty());
}

TEST(ShouldDiscoverHost, asks_hosts_with_an_address_only_while_one_of_their_visible_projects_is_in_focus) {
  const std::vector<ProjectConfig> visible{project("p1", "a"), project("p2", "a")};
  struct Case {
    const char* name;
    std::optional<std::string> focus;
    HostConfig host;
    std::vector<ProjectConfig> visible;
    bool expected;
  };
  // A local transport or an empty address is enough to be asked, whatever is in focus. A host with
  // an address on another transport needs the focus on one of its visible projects: p1 and p2
  // belong to "a", while p3 is not in the list.
  const Case cases[] = {
      {"this computer without focus", std::nullopt, host("local", "", HostTransport::local), {}, true},
      {"this computer, another host in focus", "p1", host("local", "", HostTransport::local), {}, true},
      {"a local transport with an address", std::nullopt, host("x", "127.0.0.1", HostTransport::local), {}, true},
      {"a paired machine without focus", std::nullopt, host("m", ""), {}, true},
      {"a saved server without focus", std::nullopt, host("a", "a.example"), visible, false},
      {"a saved server, its project in focus", "p2", host("a", "a.example"), visible, true},
      {"a saved server, another project in focus", "p3", host("a", "a.example"), visible, false},
      {"a relayed server without focus", std::nullopt, host("a", "a.example", HostTransport::cloudflare), visible,
       false},
  };
  for (const auto& c : cases) EXPECT_EQ(shouldDiscoverHost(c.focus, c.host, c.visible), c.expected) << c.name;
}

TEST(VisibleProjects, keeps_rows_with_name_and_path_and_a_sealed_row_asks_for_the_catalog) {
  struct Case {
    const char* name;
    std::vector<ProjectConfig> projects;
    std::vector<std::string> visibleIds;
    bool needsCatalog;
  };
  // One empty field, name or path, hides a row, and one hidden row is enough to ask for the
  // catalog even when other rows are visible.
  const Case cases[] = {
      {"none", {}, {}, false},
      {"all open", {project("1", "h"), project("2", "h")}, {"1", "2"}, false},
      {"name still sealed", {project("1", "h", "", "/p"), project("2", "h")}, {"2"}, true},
      {"path still sealed", {project("1", "h", "n", "")}, {}, true},
  };
  for (const auto& c : cases) {
    std::vector<std::string> ids;
    for (const auto& p : visibleProjects(c.projects)) ids.push_back(p.id);
    EXPECT_EQ(ids, c.visibleIds) << c.name;
    EXPECT_EQ(needsCatalog(c.projects), c.needsCatalog) << c.name;
  }
}

TEST(OfflineDiscoveryEntries, lists_each_hosts_visible_projects_in_host_order_without_sessions) {
  const std::vector<HostConfig> hosts{host("local", "", HostTransport::local), host("a", "a.example")};
  // Hosts lead and projects follow in their own order, so l1 and l2 come before a1 although a1 is
  // first here. "x" drops out because its host is not listed, "sealed" because its name and path
  // are empty.
  const std::vector<ProjectConfig> projects{project("a1", "a"), project("l1", "local"), project("x", "elsewhere"),
                                            project("sealed", "local", "", ""), project("l2", "local")};
  std::vector<std::string> ids;
  for (const auto& entry : offlineDiscoveryEntries(hosts, projects)) {
    ids.push_back(entry.project.id);
    EXPECT_TRUE(entry.sessions.empty());
    EXPECT_FALSE(entry.lastActivity);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"l1", "l2", "a1"}));
}

// The id must be set before the name: initialisers run in the order written, and moving the name
// first would leave nothing dependable to build the id from. session("work") gets the id "$work".
TmuxSession session(std::string name) { return TmuxSession{.id = "$" + name, .name = std::move(name)}; }

TEST(WithHostUnsorted, gives_the_unsorted_entry_the_host_and_keeps_its_sessions) {
  const auto activity = Instant::fromSecondsSinceEpoch(500);
  std::vector<ProjectEntry> listed{{project("p", "h"), {session("work")}, std::nullopt},
                                   {unsortedProject(), {session("loose")}, activity}};
  const auto entries = withHostUnsorted(listed, "h");
  ASSERT_EQ(entries.size(), 2u);
  // An ordinary project entry passes through unchanged; only the unsorted one is given the host.
  EXPECT_EQ(entries[0], listed[0]);
  EXPECT_EQ(entries[1].project.id, "unsorted");
  EXPECT_EQ(entries[1].project.name, "Unsorted");
  EXPECT_EQ(entries[1].project.hostId, "h");
  EXPECT_EQ(entries[1].project.path, "");
  EXPECT_EQ(entries[1].sessions, listed[1].sessions);
  EXPECT_EQ(entries[1].lastActivity, activity);
  EXPECT_EQ(unsortedProject().hostId, "") << "the shared instance must stay hostless";
}

TEST(HostTmuxCache, caches_every_session_and_maps_only_those_of_projects_with_a_path) {
  // This is a copy, so setting its host below leaves the shared unsorted project alone.
  auto unsorted = unsortedProject();
  unsorted.hostId = "h";
  // "q" has a path but no sessions and adds nothing. The unsorted entry has a session but an empty
  // path, so "c" is cached without being mapped.
  const std::vector<ProjectEntry> entries{{project("p", "h", "p", "/src/p"), {session("a"), session("b")}, {}},
                                          {project("q", "h", "q", "/src/q"), {}, {}},
                                          {unsorted, {session("c")}, {}}};
  const auto cache = hostTmuxCache(entries);
  EXPECT_EQ(cache.sessions, (std::vector<TmuxSession>{session("a"), session("b"), session("c")}));
  // The map is keyed by session name, not by the "$" id.
  EXPECT_EQ(cache.projectPaths, (std::map<std::string, std::string>{{"a", "/src/p"}, {"b", "/src/p"}}));
}

}  // namespace
}  // namespace vessa
