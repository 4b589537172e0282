/*
 * Here each tmux session is assigned to the project whose folder holds the working directory of
 * its active pane. The tests hand over panes, projects and sessions and read back entries of one
 * project with its sessions, in order of first appearance. Sessions that no project holds share
 * one Unsorted entry. Projects are compared as shared instances, so it matters which object comes
 * back, not just an equal one.
 */
#include "domain/projects/session_attribution.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

// Every call makes a new instance, so two calls with the same arguments give projects that compare
// unequal as pointers.
ProjectInstance project(std::string id, std::string path) {
  return std::make_shared<const ProjectConfig>(ProjectConfig{id, id, "host", std::move(path), std::nullopt, std::nullopt});
}

TmuxSession session(std::string id) {
  TmuxSession s;
  s.id = std::move(id);
  s.name = "name" + s.id;
  return s;
}

std::vector<std::string> idsOf(const AttributedSessions& entry) {
  std::vector<std::string> ids;
  for (const auto& s : entry.sessions) ids.push_back(s.id);
  return ids;
}

TEST(SessionAttributionTest, each_session_goes_to_the_longest_project_path_that_holds_its_active_pane) {
  const auto root = project("root", "/");
  const auto home = project("home", "/home/u");
  const auto app = project("app", "/home/u/app");
  // Equal to `app` by value yet another instance: it never wins the tie.
  const auto appTwin = project("app", "/home/u/app");
  const auto prefixOnly = project("prefix", "/home/u/ap");
  // "/home/u/application" and "/home/u/ap" check that paths match by whole parts: $4 belongs to
  // home, not to app or prefixOnly.
  const std::vector<TmuxPane> panes = {
      {"$1", true, "/home/u/app/src"},
      {"$2", true, "/home/u"},
      {"$3", false, "/home/u/app"},  // not active: ignored
      {"$3", true, "/srv/data"},
      {"$4", true, "/home/u/application"},
      {"$5", true, "/home/u/app"},
      {"$5", true, "/tmp"},  // a later active pane of the same session wins
      {"$7", true, ""},
  };
  const std::vector<TmuxSession> sessions = {session("$1"), session("$2"), session("$3"), session("$4"),
                                             session("$5"), session("$6"), session("$7")};
  // The list is not sorted by path length, so the longest match cannot come from its order alone.
  auto entries = attributeSessions(panes, {home, app, appTwin, prefixOnly, root}, sessions);
  // Entries come in the order of their first session.
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].project, app);
  EXPECT_EQ(idsOf(entries[0]), (std::vector<std::string>{"$1"}));
  EXPECT_EQ(entries[1].project, home);
  EXPECT_EQ(idsOf(entries[1]), (std::vector<std::string>{"$2", "$4"}));
  EXPECT_EQ(entries[2].project, root);
  // Both fall to the root project: $3 through its active pane in "/srv/data", $5 through the later
  // one in "/tmp".
  EXPECT_EQ(idsOf(entries[2]), (std::vector<std::string>{"$3", "$5"}));
  EXPECT_EQ(entries[3].project, unsortedProjectInstance());
  // $6 has no pane and $7 an empty path, so not even "/" holds them.
  EXPECT_EQ(idsOf(entries[3]), (std::vector<std::string>{"$6", "$7"}));

  // Without a project at "/", what no project holds is Unsorted, where it
  // first appears.
  entries = attributeSessions(panes, {app, home}, sessions);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].project, app);
  EXPECT_EQ(entries[1].project, home);
  EXPECT_EQ(entries[2].project, unsortedProjectInstance());
  EXPECT_EQ(idsOf(entries[2]), (std::vector<std::string>{"$3", "$5", "$6", "$7"}));
}

TEST(SessionAttributionTest, nested_project_takes_its_sessions_and_no_sessions_give_no_entries) {
  const auto outer = project("outer", "/w/a");
  const auto inner = project("inner", "/w/a/b");
  const auto entries = attributeSessions({{"$1", true, "/w/a/b"}}, {outer, inner}, {session("$1")});
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].project, inner);
  // A project without sessions gets no entry of its own.
  EXPECT_TRUE(attributeSessions({}, {project("a", "/a")}, {}).empty());
}

}  // namespace
}  // namespace vessa
