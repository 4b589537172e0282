/*
 * Checks how the listing of tmux sessions found on a host is stored and then watched. A
 * replacement hands over the full listing for one host with a map from session name to project
 * path, and its boolean result tells whether the stored rows changed. The first test runs a chain
 * of listings in which each step is judged against the rows the step before left behind, so their
 * order matters. The second keeps four watches open across three replacements and compares the
 * complete sequence of lists that each one emitted.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "database/app_database.h"
#include "database/row_queries.h"
#include "support/database_fixture.h"

namespace vessa {
namespace {

constexpr char kHost[] = "host-1";

// Builds a session whose fields follow from its name, so tmux("a", 100, "claude") has id "$a" and
// binding session "sid-a". The creation time is fixed, which leaves activity, binding and pane
// command as the things a test varies. Without an agent there is no binding at all.
TmuxSession tmux(const std::string& name, std::int64_t activitySeconds, std::optional<std::string> agent = std::nullopt) {
  TmuxSession session;
  session.id = "$" + name;
  session.name = name;
  session.created = Instant::fromSecondsSinceEpoch(1767225600);
  session.windows = 1;
  session.activity = Instant::fromSecondsSinceEpoch(activitySeconds);
  session.paneCommand = "bash";
  if (agent) {
    TmuxAgentBinding binding;
    binding.agent = *agent;
    binding.sessionId = "sid-" + name;
    binding.runtimeId = "";  // tmux prints an unset option as empty
    binding.profileId = "profile";
    binding.piFlavor = "omp";
    session.binding = binding;
  }
  return session;
}

class HostTmuxSessionQueriesTest : public test::DatabaseTest {
 public:
  using test::DatabaseTest::run;

  // Returns true when the stored rows changed. The paths are keyed by session name, and a session
  // missing from the map is stored without a project.
  bool replace(std::vector<TmuxSession> sessions, std::map<std::string, std::string> paths = {},
               const std::string& host = kHost) {
    return run(database().replaceHostTmuxSessions(host, std::move(paths), std::move(sessions)));
  }
  std::vector<HostTmuxSessionRow> rows(const std::string& host = kHost) {
    // Sorting by name lets the tests match rows by index with listings that are themselves written
    // in name order.
    Query ofHost = matching("host_id = ?", {SqlValue(host)});
    ofHost.orderBy = "name";
    return run(store().select(database().hostTmuxSessions(), std::move(ofHost)));
  }
};

TEST_F(HostTmuxSessionQueriesTest, a_discovery_writes_only_the_sessions_that_changed) {
  ASSERT_TRUE(replace({tmux("a", 100, "claude"), tmux("b", 200)}, {{"a", "/work/app"}}));
  // A second host gives rows that must survive the later replacements for host-1, including the
  // empty listing.
  ASSERT_TRUE(replace({tmux("other", 50)}, {}, "host-2"));
  const auto first = rows();
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].bindingAgent, std::optional<std::string>("claude"));
  EXPECT_EQ(first[0].bindingSessionId, std::optional<std::string>("sid-a"));
  EXPECT_FALSE(first[0].bindingRuntimeId.has_value()) << "an empty option is stored as NULL";
  EXPECT_FALSE(first[0].bindingProjectPath.has_value());
  EXPECT_EQ(first[0].createdMs, 1767225600000);
  EXPECT_EQ(first[0].projectPath, std::optional<std::string>("/work/app"));
  EXPECT_FALSE(first[1].projectPath.has_value());

  struct Case {
    const char* name;
    std::vector<TmuxSession> sessions;
    std::map<std::string, std::string> paths;
    bool changed;
  };
  // Relative to the step before it, this session loses its pane command and its activity also goes
  // back from 260 to 200.
  auto moved = tmux("b", 200);
  moved.paneCommand.reset();
  const std::vector<Case> cases = {
      {"the same listing", {tmux("a", 100, "claude"), tmux("b", 200)}, {{"a", "/work/app"}}, false},
      {"one activity moved", {tmux("a", 100, "claude"), tmux("b", 260)}, {{"a", "/work/app"}}, true},
      {"a session changed project and lost its binding and pane command",
       {tmux("a", 100), moved},
       {{"a", "/work/other"}},
       true},
      {"a session is gone", {tmux("a", 100)}, {{"a", "/work/other"}}, true},
      {"an empty listing", {}, {}, true},
      {"an empty listing again", {}, {}, false},
  };
  // The steps share one database without a reset. The first repeats the listing stored above and
  // so reports no change, and the second empty listing reports none because the first has already
  // removed the rows.
  for (const auto& step : cases) {
    SCOPED_TRACE(step.name);
    EXPECT_EQ(replace(step.sessions, step.paths), step.changed);
    const auto stored = rows();
    ASSERT_EQ(stored.size(), step.sessions.size());
    for (std::size_t i = 0; i < stored.size(); ++i) {
      // Activity goes in as seconds and is read back as milliseconds, so 260 is stored as 260000.
      EXPECT_EQ(stored[i].activityMs, step.sessions[i].activity.millisecondsSinceEpoch());
      EXPECT_EQ(stored[i].bindingAgent.has_value(), step.sessions[i].binding.has_value());
      EXPECT_EQ(stored[i].bindingSessionId.has_value(), step.sessions[i].binding.has_value());
      EXPECT_EQ(stored[i].paneCommand, step.sessions[i].paneCommand);
      auto path = step.paths.find(stored[i].name);
      EXPECT_EQ(stored[i].projectPath,
                path == step.paths.end() ? std::nullopt : std::optional<std::string>(path->second));
    }
  }
  EXPECT_EQ(rows("host-2").size(), 1u) << "another host's sessions are never touched";
  run(database().clearHostTmuxSessions("host-2"));
  EXPECT_TRUE(rows("host-2").empty());
}

TEST_F(HostTmuxSessionQueriesTest, the_watch_filters_by_project_and_emits_only_on_change) {
  struct Watch {
    const char* name;
    bool allProjects;
    std::optional<std::string> projectPath;
    // The lists of names in the order they are emitted, starting with the empty one from before
    // the first replacement.
    std::vector<std::vector<std::string>> expected;
  };
  // "u-null" has no project, "u-empty" the empty one (a row from an older
  // build), "p" the project; equal activities come out by name.
  const std::vector<Watch> watches = {
      {"all projects", true, std::nullopt, {{}, {"u-null", "p", "u-empty"}, {"p", "u-null", "u-empty"}}},
      {"all projects even with a path", true, "/work/app", {{}, {"u-null", "p", "u-empty"}, {"p", "u-null", "u-empty"}}},
      {"one project", false, "/work/app", {{}, {"p"}}},
      {"no project", false, std::nullopt, {{}, {"u-null", "u-empty"}}},
  };
  // Sized up front because the callbacks index into it by watch, with one list of names added per
  // emission.
  std::vector<std::vector<std::vector<std::string>>> seen(watches.size());
  std::vector<StreamSubscription> subscriptions;
  for (std::size_t i = 0; i < watches.size(); ++i) {
    subscriptions.push_back(database()
                                .watchHostTmuxSessions(kHost, watches[i].allProjects, watches[i].projectPath)
                                .listen([&seen, i](const std::vector<HostTmuxSessionRow>& rows) {
                                  std::vector<std::string> names;
                                  for (const auto& row : rows) names.push_back(row.name);
                                  seen[i].push_back(names);
                                }));
  }
  // Each watch must deliver its initial empty list before anything is written. Otherwise that
  // first read could already see the new rows and the leading empty entry would be missing.
  ASSERT_TRUE(runUntil([&] {
    for (const auto& one : seen) {
      if (one.empty()) return false;
    }
    return true;
  }));
  // Activities 200, 100 and 100 put "u-null" first, then "p" before "u-empty" by name. The empty
  // path of "u-empty" counts as no project in the filter.
  replace({tmux("p", 100), tmux("u-null", 200), tmux("u-empty", 100)}, {{"p", "/work/app"}, {"u-empty", ""}});
  ASSERT_TRUE(runUntil([&] { return seen[0].size() == 2 && seen[3].size() == 2; }));
  // Only the project's session moves to the front: the lists without it
  // stay as they were and emit nothing.
  replace({tmux("p", 300), tmux("u-null", 200), tmux("u-empty", 100)}, {{"p", "/work/app"}, {"u-empty", ""}});
  ASSERT_TRUE(runUntil([&] { return seen[0].size() == 3 && seen[2].size() == 3; }));
  replace({tmux("p", 300), tmux("u-null", 200), tmux("u-empty", 100)}, {{"p", "/work/app"}, {"u-empty", ""}});
  // The identical listing should emit nothing, so there is no event to wait for. Running until
  // idle gives a stray emission the chance to show up in the comparison.
  runUntilIdle();
  for (std::size_t i = 0; i < watches.size(); ++i) {
    SCOPED_TRACE(watches[i].name);
    auto expected = watches[i].expected;
    // The one-project watch emits {"p"} a second time: its names are the same, but the row's
    // activity went from 100 to 300.
    if (i == 2) expected.push_back({"p"});
    EXPECT_EQ(seen[i], expected);
  }
  for (auto& subscription : subscriptions) subscription.cancel();
}

}  // namespace
}  // namespace vessa
