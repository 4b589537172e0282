/*
 * Builds small in-memory projects and checks the row list, dividers, pinned header, scroll anchor
 * and restore order that buildAgentListModel derives from them. The Project helper fills the list
 * inputs and the catalog entries together, and build() turns them into a model without changing
 * them. Most checks compare row keys, so they fix the order of the rows as well as which rows
 * exist. The last test calls the catalog ordering function on its own.
 */
#include "state/session_list_pane/agent_list_rows.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "domain/session_list/session_time_buckets.h"

namespace vessa {
namespace {

using std::chrono::hours;

// A fixed time keeps every age, and so every bucket, the same on each run.
const Instant kNow = Instant::fromSecondsSinceEpoch(1'800'000'000, true);
constexpr const char* kHost = "box";

// Only the id and time are set. Row keys such as "agent-session-box-claude:a" therefore take their
// "claude" part from defaults.
AgentSessionRef ref(const std::string& id, Instant at) {
  AgentSessionRef ref;
  ref.id = id;
  ref.updatedAt = at;
  return ref;
}

// A project whose catalog lists the given sessions in this order.
struct Project {
  // The roles are present but empty, which means loaded with no session marked. Resetting them is
  // how a test says they are still loading.
  AgentListInputs inputs{.hostId = kHost, .roles = ProjectStarredSessionIds{}, .hasPageRow = true, .now = kNow};

  // Adds both the session and its catalog entry, with one shared time so the two cannot disagree.
  // Returning a reference lets calls chain on a temporary, which lives until the end of the full
  // expression. The order of the calls is the catalog order.
  Project& agent(const std::string& id, hours age) {
    const Instant at = kNow - age;
    inputs.refs.push_back(ref(id, at));
    inputs.entries.push_back({.key = AgentSessionKey{.hostId = kHost, .sessionId = id},
                              .sortTime = at,
                              .bucketIndex = sessionTimeBucketIndex(at, kNow)});
    return *this;
  }
  Project& tmux(const std::string& name, hours age) {
    const Instant at = kNow - age;
    // The id gets a "$" prefix so that it differs from the name; the catalog entry below refers to
    // the session by name.
    inputs.visibleTmux.push_back({.id = "$" + name, .name = name, .activity = at});
    inputs.entries.push_back({.tmuxName = name, .sortTime = at, .bucketIndex = sessionTimeBucketIndex(at, kNow)});
    return *this;
  }
  Project& launch(const std::string& id) {
    // Starts at kNow, so a launch is counted in bucket 0.
    inputs.pending.push_back({.launchId = id, .projectId = "p", .hostId = kHost, .startedAt = kNow});
    return *this;
  }
  Project& pinned(std::vector<std::string> ids) {
    // Builds fresh roles and replaces the old ones, so a second call, or roles set earlier, would
    // not add up.
    ProjectSessionRoleLists lists;
    for (const auto& id : ids) lists.pinned.push_back({kNow, id, "agent"});
    inputs.roles = ProjectStarredSessionIds({}, {}, lists);
    return *this;
  }
  AgentListModel build() const { return buildAgentListModel(inputs); }
};

std::vector<std::string> keys(const AgentListModel& model) {
  std::vector<std::string> out;
  for (const auto& row : model.rows) out.push_back(row.key);
  return out;
}

// Gives (bucket, count) for each divider in row order, which lets a test check the counts without
// spelling out the other rows.
std::vector<std::pair<int, int>> dividers(const AgentListModel& model) {
  std::vector<std::pair<int, int>> out;
  for (const auto& row : model.rows) {
    if (row.kind == AgentListRowKind::timeDivider) out.emplace_back(row.bucket, row.count);
  }
  return out;
}

TEST(AgentListRows, dividers_count_every_session_up_to_their_bucket_with_launches_first) {
  // Ages of 1, 5 and 72 hours fall in buckets 0, 1 and 2. The counts are running totals: the
  // launch and "a" make 2, "b" makes 3 and "c" makes 4.
  const auto model = Project().agent("a", hours(1)).agent("b", hours(5)).agent("c", hours(72)).launch("l1").build();
  EXPECT_EQ(dividers(model), (std::vector<std::pair<int, int>>{{0, 2}, {1, 3}, {2, 4}}));
  EXPECT_EQ(keys(model), (std::vector<std::string>{"new-session-card", "list-status", "time-divider-0",
                                                   "pending-agent-session-l1", "agent-session-box-claude:a",
                                                   "time-divider-1", "agent-session-box-claude:b", "time-divider-2",
                                                   "agent-session-box-claude:c", "list-footer"}));
  // Launches and sessions can go in the grid; the card, status, dividers and footer cannot.
  EXPECT_EQ(model.gridEligible, (std::set<std::string>{"pending-agent-session-l1", "agent-session-box-claude:a",
                                                       "agent-session-box-claude:b", "agent-session-box-claude:c"}));
}

TEST(AgentListRows, older_keeps_its_own_count) {
  // 40 days falls in bucket 4, while 400 and 500 days share bucket 6. A running total would give 3
  // for the last bucket, but it counts just its own two sessions.
  const auto model = Project().agent("a", hours(24 * 40)).agent("b", hours(24 * 400)).agent("c", hours(24 * 500)).build();
  EXPECT_EQ(dividers(model), (std::vector<std::pair<int, int>>{{4, 1}, {6, 2}}));
}

TEST(AgentListRows, pinned_group_shows_three_recent_until_expanded) {
  struct Case {
    const char* what;
    bool expanded;
    std::string query;
    PinnedHeaderState header;
    int pinnedRows;
  };
  const Case cases[] = {
      {"collapsed", false, "", {.total = 4, .shown = 3, .allShown = false, .collapsible = true}, 3},
      {"expanded", true, "", {.total = 4, .shown = 4, .allShown = true, .collapsible = true}, 4},
      {"searching", false, "s", {.total = 4, .shown = 4, .allShown = true, .collapsible = false}, 4},
  };
  // Rows 0 and 1 are the new-session card and the status row, so the pinned header is at index 2
  // and the pinned sessions start at 3. With three shown, the first divider is therefore at index
  // 6; with four, at 7.
  for (const auto& c : cases) {
    Project project;
    // "x" is the one session that is not pinned. It shows where the pinned group ends and the time
    // groups begin.
    project.agent("s1", hours(1)).agent("s2", hours(2)).agent("s3", hours(30)).agent("s4", hours(100)).agent("x", hours(1));
    project.pinned({"s1", "s2", "s3", "s4"});
    project.inputs.pinnedExpanded = c.expanded;
    project.inputs.query = c.query;
    // A query needs search results to go with it. They name all five sessions, so any change in
    // the pinned group comes from searching and not from a missing hit.
    if (!c.query.empty()) project.inputs.searchResults = SessionSearchResults{.ids = {"s1", "s2", "s3", "s4", "x"}};
    const auto model = project.build();
    ASSERT_TRUE(model.pinnedHeader) << c.what;
    EXPECT_EQ(*model.pinnedHeader, c.header) << c.what;
    const auto k = keys(model);
    ASSERT_EQ(k[2], "pinned-header") << c.what;
    for (int i = 0; i < c.pinnedRows; ++i) EXPECT_EQ(k[3 + i], "agent-session-box-claude:s" + std::to_string(i + 1)) << c.what;
    EXPECT_EQ(k[3 + c.pinnedRows], "time-divider-0") << c.what;
    // Pinned sessions are left out of the divider counts even when collapsing hides one of them,
    // so bucket 0 counts "x" alone.
    EXPECT_EQ(dividers(model), (std::vector<std::pair<int, int>>{{0, 1}})) << c.what;
  }
}

TEST(AgentListRows, pinned_only_lists_no_empty_hint_and_old_pins_collapse_all) {
  Project project;
  // At 8 and 9 days old neither pin counts as recent, so the collapsed group shows 0 of 2,
  // although up to three could be shown. No divider or empty hint takes their place.
  project.agent("old1", hours(24 * 8)).agent("old2", hours(24 * 9)).pinned({"old1", "old2"});
  const auto model = project.build();
  EXPECT_EQ(keys(model), (std::vector<std::string>{"new-session-card", "list-status", "pinned-header", "list-footer"}));
  EXPECT_EQ(*model.pinnedHeader, (PinnedHeaderState{.total = 2, .shown = 0, .allShown = false, .collapsible = true}));
}

TEST(AgentListRows, hidden_and_filtered_sessions_stay_out) {
  // Pinned and starred: the role is pinned, so the starred filter drops it.
  ProjectSessionRoleLists lists{.hiddenAgentIds = {"hidden"}, .hiddenTmuxNames = {"secret"}};
  lists.pinned.push_back({kNow, "both", "agent"});
  Project project;
  project.agent("both", hours(1)).agent("star", hours(1)).agent("hidden", hours(1)).tmux("secret", hours(1)).tmux("build", hours(1));
  // "both" and "star" are starred agents and "build" a starred tmux session; "hidden" and "secret"
  // are hidden by the lists.
  project.inputs.roles = ProjectStarredSessionIds({"both", "star"}, {"build"}, lists);

  struct Case {
    const char* what;
    std::string filter;
    bool reveal;
    bool rolesLoaded;
    std::vector<std::string> sessions;
  };
  const Case cases[] = {
      {"all", "all", false, true, {"agent-session-box-claude:both", "agent-session-box-claude:star", "project-tmux-build"}},
      {"starred", "starred", false, true, {"agent-session-box-claude:star", "project-tmux-build"}},
      {"follow-up", "followUp", false, true, {}},
      {"revealed", "all", true, true,
       {"agent-session-box-claude:both", "agent-session-box-claude:star", "agent-session-box-claude:hidden",
        "project-tmux-secret", "project-tmux-build"}},
      {"roles loading", "all", false, false, {}},
  };
  for (const auto& c : cases) {
    // Each case works on its own copy, so a filter, reveal flag or reset of the roles does not
    // carry over to the next one.
    Project each = project;
    each.inputs.selection.filter = c.filter;
    each.inputs.revealHidden = c.reveal;
    // Without roles no session is listed at all, not even one that is neither hidden nor pinned.
    if (!c.rolesLoaded) each.inputs.roles.reset();
    const auto model = each.build();
    std::vector<std::string> sessions;
    for (const auto& row : model.rows) {
      // Keeps session rows of both kinds and ignores cards, headers and dividers, whose presence
      // differs from case to case.
      if (row.kind == AgentListRowKind::agentSession || row.kind == AgentListRowKind::tmuxSession) sessions.push_back(row.key);
    }
    EXPECT_EQ(sessions, c.sessions) << c.what;
    // The pinned header belongs to the "all" filter and needs loaded roles. Revealing hidden
    // sessions does not remove it.
    EXPECT_EQ(model.pinnedHeader.has_value(), c.filter == "all" && c.rolesLoaded) << c.what;
  }
}

TEST(AgentListRows, a_query_keeps_search_hits_and_matching_tmux_names) {
  Project project;
  project.agent("hit", hours(1)).agent("miss", hours(1)).tmux("Build-1", hours(1)).tmux("docs", hours(1));
  // The mixed case shows that tmux names match without regard to case: "bUiLd" finds "Build-1" but
  // not "docs". Agent sessions are kept by the ids in the search results, so "hit" stays although
  // its id does not contain the query.
  project.inputs.query = "bUiLd";
  project.inputs.searchResults = SessionSearchResults{.ids = {"hit"}};
  EXPECT_EQ(keys(project.build()), (std::vector<std::string>{"new-session-card", "list-status", "time-divider-0",
                                                             "agent-session-box-claude:hit", "project-tmux-Build-1",
                                                             "list-footer"}));
}

TEST(AgentListRows, the_anchor_follows_the_selection) {
  struct Case {
    const char* what;
    ProjectNavSelection selection;
    std::optional<std::string> tab;
    bool nothingListed;
    std::optional<std::string> anchor;
  };
  // A selection of kind "new" leads to a launch row if its id is a known launch, and otherwise to
  // the new-session card. An agent id can also lead to a launch, through the session id that
  // launch has been given. An open tab is looked up first and overrides the navigation selection.
  const Case cases[] = {
      {"nothing selected", {}, {}, false, std::nullopt},
      {"agent by navigation", {.selectedId = "a", .selectedKind = "agent"}, {}, false, "agent-session-box-claude:a"},
      {"tmux by navigation", {.selectedId = "build", .selectedKind = "tmux"}, {}, false, "project-tmux-build"},
      {"open tab wins", {.selectedId = "a", .selectedKind = "agent"}, "box/build", false, "project-tmux-build"},
      {"agent tab", {}, "box/agent:claude:a", false, "agent-session-box-claude:a"},
      {"new draft", {.selectedId = "draft", .selectedKind = "new"}, {}, false, "new-session-card"},
      {"selected launch", {.selectedId = "l1", .selectedKind = "new"}, {}, false, "pending-agent-session-l1"},
      {"launch by its session", {.selectedId = "s-new", .selectedKind = "agent"}, {}, false, "pending-agent-session-l1"},
      {"selection not listed", {.selectedId = "gone", .selectedKind = "agent"}, {}, false, std::nullopt},
      {"restoring", {.selectedId = "gone", .selectedKind = "agent"}, {}, true, "list-status"},
  };
  for (const auto& c : cases) {
    Project project;
    if (c.nothingListed) {
      // No sessions, no launches and no page row together make the list count as not yet loaded.
      // The missing selection is then reported as restoring and the status row is the anchor. In a
      // list that has loaded, the same selection has no anchor.
      project.inputs.hasPageRow = false;
    } else {
      project.agent("a", hours(1)).tmux("build", hours(2));
      project.inputs.pending.push_back({.launchId = "l1", .startedAt = kNow, .agentSessionId = "s-new"});
    }
    project.inputs.selection = c.selection;
    project.inputs.selectedTabId = c.tab;
    const auto model = project.build();
    EXPECT_EQ(model.anchorKey, c.anchor) << c.what;
    EXPECT_EQ(model.restoringId.has_value(), c.nothingListed) << c.what;
  }
}

TEST(AgentListRows, restore_priority_puts_pinned_before_starred_before_follow_up) {
  ProjectSessionRoleLists lists{.followUpAgentIds = {"f"}};
  lists.pinned.push_back({kNow, "p2", "agent"});
  // A pinned tmux session sits between the two agents to show that it is skipped while the agents
  // keep their pinned order.
  lists.pinned.push_back({kNow, "t", "tmux"});
  lists.pinned.push_back({kNow, "p1", "agent"});
  Project project;
  // No session is added to the project, so the priority comes from the roles alone: p2 and p1
  // pinned, s starred, f for follow-up.
  project.inputs.roles = ProjectStarredSessionIds({"s"}, {}, lists);
  EXPECT_EQ(project.build().restorePriority, (std::vector<std::string>{"p2", "p1", "s", "f"}));
}

TEST(OrderProjectSessions, follows_the_catalog_and_skips_unnamed_and_unmatched) {
  const std::vector refs{ref("a", kNow), ref("b", kNow), ref("unlisted", kNow)};
  // Two sessions share the name "t". The single catalog entry for it yields one result, and the
  // later session, "$2", is the one used.
  const std::vector<TmuxSession> tmux{{.id = "$1", .name = "t"}, {.id = "$2", .name = "t"}};
  const std::vector<CatalogSessionListEntry> entries{
      {.tmuxName = "t"},
      {.key = AgentSessionKey{.hostId = kHost, .sessionId = "b"}},
      {.key = AgentSessionKey{.hostId = kHost, .sessionId = "missing"}},
      {.key = AgentSessionKey{.hostId = kHost, .sessionId = "a"}},
  };
  // Of four entries, "missing" has no ref and is dropped. The ref "unlisted" has no entry and is
  // dropped too, leaving t, b and a in catalog order.
  const auto ordered = orderProjectSessionsFromCatalog(refs, entries, tmux);
  ASSERT_EQ(ordered.size(), 3u);
  EXPECT_EQ(std::get<TmuxSession>(ordered[0]).id, "$2");
  EXPECT_EQ(std::get<AgentSessionRef>(ordered[1]).id, "b");
  EXPECT_EQ(std::get<AgentSessionRef>(ordered[2]).id, "a");
}

}  // namespace
}  // namespace vessa
