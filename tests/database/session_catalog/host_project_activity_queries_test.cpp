#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/errors.h"
#include "database/app_database.h"
#include "database/row_queries.h"
#include "support/database_fixture.h"

namespace vessa {
namespace {

constexpr char kHost[] = "host-1";

class HostProjectActivityQueriesTest : public test::DatabaseTest {
 public:
  using test::DatabaseTest::run;

  bool replace(std::vector<ProjectCatalogActivity> activities, std::int64_t revision, const std::string& host = kHost) {
    return run(database().replaceHostProjectActivities(std::move(activities), host, revision));
  }
  std::optional<HostCatalogSyncStateRow> syncState() {
    return firstRow(run(store().select(database().hostCatalogSyncStates(), matching("host_id = ?", {SqlValue(kHost)}))));
  }
};

TEST_F(HostProjectActivityQueriesTest, a_hosts_projects_follow_its_answers_unless_they_are_stale) {
  std::vector<std::vector<std::string>> seen;
  auto subscription = database().watchHostProjectActivities().listen([&](const std::vector<HostProjectActivityRow>& rows) {
    std::vector<std::string> listed;
    for (const auto& row : rows) listed.push_back(row.hostId + ":" + row.projectPath + "@" + std::to_string(row.lastActivityMs));
    seen.push_back(listed);
  });
  std::vector<std::optional<std::int64_t>> appTimes;
  auto single = database().watchHostProjectActivity(kHost, "/app").listen(
      [&](const std::optional<HostProjectActivityRow>& row) {
        appTimes.push_back(row ? std::optional<std::int64_t>(row->lastActivityMs) : std::nullopt);
      });
  ASSERT_TRUE(runUntil([&] { return seen.size() == 1 && appTimes.size() == 1; }));

  EXPECT_TRUE(replace({{"/lib", 100}, {"/app", 100}, {"/app", 300}}, 6)) << "a path given twice keeps its later time";
  EXPECT_TRUE(replace({{"/app", 300}}, 1, "host-2"));
  ASSERT_TRUE(runUntil([&] { return seen.size() == 3; }));
  EXPECT_EQ(seen.back(), (std::vector<std::string>{"host-1:/app@300", "host-2:/app@300", "host-1:/lib@100"}));

  EXPECT_FALSE(replace({{"/new", 900}}, 4)) << "older than the stored revision";
  EXPECT_EQ(syncState()->revision, 6);
  EXPECT_FALSE(replace({{"/lib", 100}, {"/app", 300}}, 6)) << "the same answer again";
  runUntilIdle();
  EXPECT_EQ(seen.size(), 3u) << "nothing written, nothing emitted";

  run(database().recordHostCatalogFailure(kHost, std::make_exception_ptr(StateError("probe failed"))));
  EXPECT_FALSE(replace({{"/lib", 100}, {"/app", 300}}, 6));
  EXPECT_FALSE(syncState()->localLastError.has_value()) << "the revision record still runs and clears the error";

  EXPECT_TRUE(replace({{"/lib", 150}}, 7));
  EXPECT_TRUE(replace({}, 7));
  EXPECT_FALSE(replace({}, 7));
  EXPECT_EQ(syncState()->revision, 7);
  ASSERT_TRUE(runUntil([&] { return seen.back() == std::vector<std::string>{"host-2:/app@300"}; }));
  ASSERT_TRUE(runUntil([&] { return appTimes.size() == 3; }));
  EXPECT_EQ(appTimes, (std::vector<std::optional<std::int64_t>>{std::nullopt, 300, std::nullopt}));
  subscription.cancel();
  single.cancel();
}

TEST_F(HostProjectActivityQueriesTest, the_sync_state_and_page_watches_emit_each_change_once) {
  std::vector<std::optional<std::int64_t>> revisions;
  auto states = database().watchHostCatalogSyncState(kHost).listen([&](const std::optional<HostCatalogSyncStateRow>& row) {
    revisions.push_back(row ? std::optional<std::int64_t>(row->revision) : std::nullopt);
  });
  std::vector<std::optional<std::string>> cursors;
  auto pages = database().watchHostCatalogProjectPage(kHost, "/app").listen(
      [&](const std::optional<HostCatalogProjectPageRow>& row) {
        cursors.push_back(row ? row->nextCursorJson.value_or("<end>") : std::optional<std::string>());
      });
  ASSERT_TRUE(runUntil([&] { return revisions.size() == 1 && cursors.size() == 1; }));
  HostCatalogRefreshOptions options;
  options.revision = 3;
  options.pageState = HostCatalogPageState{true, "cursor-1", "/app"};
  run(database().applyHostCatalogRefresh({}, kHost, {}, options));
  run(database().applyHostCatalogRefresh({}, kHost, {}, options));
  EXPECT_FALSE(replace({}, 3)) << "same revision, no activities: nothing to write";
  options.pageState = HostCatalogPageState{false, std::nullopt, "/app"};
  run(database().applyHostCatalogRefresh({}, kHost, {}, options));
  ASSERT_TRUE(runUntil([&] { return cursors.size() == 3; }));
  runUntilIdle();
  EXPECT_EQ(revisions, (std::vector<std::optional<std::int64_t>>{std::nullopt, 3}));
  EXPECT_EQ(cursors, (std::vector<std::optional<std::string>>{std::nullopt, "cursor-1", "<end>"}));
  states.cancel();
  pages.cancel();
}

}  // namespace
}  // namespace vessa
