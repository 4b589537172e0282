/*
 * Checks the window that holds one project's sessions: how it starts from a first page, grows by
 * further pages and changes by deltas. Each test writes short rows, turns them into catalog
 * entries, feeds them to the window and compares what it then holds, in order, as short strings. A
 * page and a delta are merged by different rules. A page brings a limit of its own and leaves the
 * revision alone, while a delta keeps the window's limit and sets the revision.
 */
#include "domain/session_catalog/session_catalog_window.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

constexpr const char* kProject = "/w/app";

// One row, sorted by its file time since its ref carries no time of its own.
struct Row {
  // Not owned: the text must outlive the row, which matters where ids are built at run time.
  const char* id;
  std::int64_t sortMs;
  AgentKind agent = AgentKind::claude;
  const char* project = kProject;
  bool deleted = false;
};

SessionCatalogEntry entryOf(const Row& row) {
  SessionCatalogEntry entry;
  entry.projectPath = row.project;
  entry.ref.agent = row.agent;
  entry.ref.id = row.id;
  // The path depends on the id alone, so a row that moves to another project keeps its file path.
  entry.ref.filePath = std::string("/t/") + row.id;
  entry.mtimeMs = row.sortMs;
  entry.deleted = row.deleted;
  return entry;
}

std::vector<SessionCatalogEntry> entriesOf(const std::vector<Row>& rows) {
  std::vector<SessionCatalogEntry> entries;
  for (const auto& row : rows) entries.push_back(entryOf(row));
  return entries;
}

SessionCatalogPage pageOf(const std::vector<Row>& rows, bool next, std::int64_t revision = 5) {
  SessionCatalogPage page{revision, entriesOf(rows), std::nullopt};
  // The tests look only at whether a cursor is present, through hasMore(), so its position need
  // not match the rows.
  if (next) page.next = SessionCatalogCursor{1, AgentKind::claude, "z"};
  return page;
}

// "id@sortMs" in window order, tombstones marked.
std::vector<std::string> shown(const SessionCatalogWindow& window) {
  std::vector<std::string> ids;
  for (const auto& entry : window.entries()) {
    ids.push_back(entry.ref.id + "@" + std::to_string(entry.mtimeMs) + (entry.deleted ? "(deleted)" : ""));
  }
  return ids;
}

// The limit is 2 here, yet the page of three rows stays whole: times 10, 30 and 20 come out as
// b@30, c@20, a@10. The limit is only remembered, and hasMore() follows the page's cursor rather
// than the row count.
TEST(SessionCatalogWindowTest, a_first_page_is_taken_whole_in_window_order) {
  struct Case {
    const char* name;
    std::vector<Row> rows;
    bool next;
    std::vector<std::string> shown;
  };
  const std::vector<Case> cases = {
      {"fewer than the limit and nothing beyond", {{"a", 10}, {"b", 30}}, false, {"b@30", "a@10"}},
      {"more on the host", {{"a", 10}, {"b", 30}}, true, {"b@30", "a@10"}},
      {"more than the limit is not cut", {{"a", 10}, {"b", 30}, {"c", 20}}, false, {"b@30", "c@20", "a@10"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto window = SessionCatalogWindow::fromPage(kProject, pageOf(c.rows, c.next, 9), 2);
    EXPECT_EQ(shown(window), c.shown);
    EXPECT_EQ(window.hasMore(), c.next);
    EXPECT_EQ(window.revision(), 9);
    EXPECT_EQ(window.limit(), 2);
    EXPECT_EQ(window.projectPath(), kProject);
  }
}

// Rows are matched by key, so b at 55 replaces b@40 and moves ahead of a@50. A tombstone or a row
// of another project is skipped and leaves the window's own row of that id in place, whereas a
// delta with the same row removes it. With limit 3 and four rows, d@20 is cut only if the page has
// a cursor.
TEST(SessionCatalogWindowTest, a_further_page_adds_its_live_rows_and_cuts_only_when_the_host_has_more) {
  const std::vector<Row> start = {{"a", 50}, {"b", 40}};
  struct Case {
    const char* name;
    std::vector<Row> page;
    bool next;
    std::int64_t limit;
    std::vector<std::string> shown;
  };
  const std::vector<Case> cases = {
      {"continues the window", {{"c", 30}, {"d", 20}}, false, 4, {"a@50", "b@40", "c@30", "d@20"}},
      {"a tombstone removes nothing", {{"a", 10, AgentKind::claude, kProject, true}}, false, 4, {"a@50", "b@40"}},
      {"another project's row is ignored",
       {{"b", 45, AgentKind::claude, "/w/app-sub"}, {"x", 60, AgentKind::claude, "/w/app-sub"}},
       false,
       4,
       {"a@50", "b@40"}},
      {"a row of the window is replaced by key", {{"b", 55}}, false, 4, {"b@55", "a@50"}},
      {"kept whole past the limit when nothing is beyond", {{"c", 30}, {"d", 20}}, false, 3,
       {"a@50", "b@40", "c@30", "d@20"}},
      {"cut to the limit when more is beyond", {{"c", 30}, {"d", 20}}, true, 3, {"a@50", "b@40", "c@30"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The window starts with more beyond it, so a merged hasMore() of false shows that the page's
    // answer replaces the earlier one.
    auto window = SessionCatalogWindow::fromPage(kProject, pageOf(start, true, 7), 2);
    auto merged = window.mergePage(pageOf(c.page, c.next, 99), c.limit);
    EXPECT_EQ(shown(merged), c.shown);
    EXPECT_EQ(merged.hasMore(), c.next);
    EXPECT_EQ(merged.limit(), c.limit);
    // Only a delta moves the revision: a page says nothing of what changed.
    EXPECT_EQ(merged.revision(), 7);
    // The merge returns a new window, and the one it was called on keeps its rows.
    EXPECT_EQ(shown(window), (std::vector<std::string>{"a@50", "b@40"}));
  }
}

// Each case starts from a@50, b@40, c@30 with limit 3. Adding n@90 makes four rows, so c@30 is cut
// and hasMore() turns true although nothing was beyond before. A removal leaves two rows and keeps
// the earlier hasMore().
TEST(SessionCatalogWindowTest, a_delta_applies_changes_and_removals_and_cuts_to_the_limit) {
  struct Case {
    const char* name;
    bool hadMore;
    std::vector<Row> delta;
    std::vector<std::string> shown;
    bool hasMore;
  };
  const std::vector<Case> cases = {
      {"a new newest session drops the oldest", false, {{"n", 90}}, {"n@90", "a@50", "b@40"}, true},
      {"a tombstone removes the session", false, {{"a", 50, AgentKind::claude, kProject, true}},
       {"b@40", "c@30"}, false},
      {"a move to another project removes it", true, {{"b", 70, AgentKind::claude, "/w/app-sub"}},
       {"a@50", "c@30"}, true},
      {"a change reorders", false, {{"c", 60}}, {"c@60", "a@50", "b@40"}, false},
      {"a removal of what the window lacks changes nothing", false, {{"q", 1, AgentKind::codex, kProject, true}},
       {"a@50", "b@40", "c@30"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto window = SessionCatalogWindow::fromPage(kProject, pageOf({{"a", 50}, {"b", 40}, {"c", 30}}, c.hadMore, 7), 3);
    auto merged = window.mergeDelta(SessionCatalogDelta{12, entriesOf(c.delta), std::nullopt});
    EXPECT_EQ(shown(merged), c.shown);
    EXPECT_EQ(merged.hasMore(), c.hasMore);
    EXPECT_EQ(merged.revision(), 12);
    EXPECT_EQ(merged.limit(), 3);
  }
}

TEST(SessionCatalogWindowTest, a_full_window_keeps_the_newest_when_a_delta_adds_one) {
  std::vector<Row> rows;
  // Sized before the loop because the rows keep c_str() pointers into these strings: a vector that
  // grew would move them and leave the pointers dangling.
  std::vector<std::string> ids(200);
  for (int i = 0; i < 200; ++i) {
    ids[i] = "s" + std::to_string(i);
    // Times fall from 1000 for s0 to 801 for s199, so s199 is the row to be pushed out.
    rows.push_back({ids[i].c_str(), 1000 - i});
  }
  auto window = SessionCatalogWindow::fromPage(kProject, pageOf(rows, false), 200);
  // With nothing beyond at the start, the true at the end can come only from the cut.
  ASSERT_FALSE(window.hasMore());
  auto merged = window.mergeDelta(SessionCatalogDelta{6, entriesOf({{"newest", 5000}}), std::nullopt});
  ASSERT_EQ(merged.entries().size(), 200u);
  EXPECT_EQ(merged.entries().front().ref.id, "newest");
  EXPECT_EQ(merged.entries().back().ref.id, "s198");
  EXPECT_TRUE(merged.hasMore());
}

// The rows are given in exactly the reverse of the expected order, so keeping the input order
// would fail. Time comes first, which puts g at 8 in front although its agent name sorts last.
TEST(SessionCatalogWindowTest, equal_times_go_by_agent_name_then_id) {
  auto window = SessionCatalogWindow::fromPage(
      kProject,
      pageOf({{"b", 7, AgentKind::pi},
              {"a", 7, AgentKind::pi},
              {"c", 7, AgentKind::grok},
              {"d", 7, AgentKind::codex},
              {"e", 7, AgentKind::claude},
              {"f", 7, AgentKind::antigravity},
              {"g", 8, AgentKind::pi}},
             false),
      10);
  std::vector<std::string> order;
  for (const auto& entry : window.entries()) order.push_back(entry.ref.indexKey());
  EXPECT_EQ(order, (std::vector<std::string>{"pi:g", "antigravity:f", "claude:e", "codex:d", "grok:c", "pi:a", "pi:b"}));
}

}  // namespace
}  // namespace vessa
