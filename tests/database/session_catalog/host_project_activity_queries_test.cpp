/*
 * Replaces a host's list of project activities and checks the write from three sides: the boolean
 * it returns, the stored sync state, and the rows two live watches emit. The watches append each
 * emission to a vector, so the test pumps with `runUntil` before it reads them. A write returns
 * true when the project rows change and false when the revision is stale or the rows are equal.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/base/errors.h"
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
  // Reads the row of `kHost` alone, so writes for host-2 never show up here.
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
  // Both watches must deliver their empty first result before any write, because the later counts
  // of 3 include it.
  ASSERT_TRUE(runUntil([&] { return seen.size() == 1 && appTimes.size() == 1; }));

  EXPECT_TRUE(replace({{"/lib", 100}, {"/app", 100}, {"/app", 300}}, 6)) << "a path given twice keeps its later time";
  EXPECT_TRUE(replace({{"/app", 300}}, 1, "host-2"));
  ASSERT_TRUE(runUntil([&] { return seen.size() == 3; }));
  // Latest first, with the tie at 300 settled by host, which puts host-1 ahead of host-2.
  EXPECT_EQ(seen.back(), (std::vector<std::string>{"host-1:/app@300", "host-2:/app@300", "host-1:/lib@100"}));

  EXPECT_FALSE(replace({{"/new", 900}}, 4)) << "older than the stored revision";
  EXPECT_EQ(syncState()->revision, 6);
  EXPECT_FALSE(replace({{"/lib", 100}, {"/app", 300}}, 6)) << "the same answer again";
  runUntilIdle();
  EXPECT_EQ(seen.size(), 3u) << "nothing written, nothing emitted";

  run(database().recordHostCatalogFailure(kHost, std::make_exception_ptr(StateError("probe failed"))));
  EXPECT_FALSE(replace({{"/lib", 100}, {"/app", 300}}, 6));
  EXPECT_FALSE(syncState()->localLastError.has_value()) << "the revision record still runs and clears the error";

  // Revision 7 is written twice with different rows, and both count as changes: an equal revision
  // is not stale. The third call finds the list already empty.
  EXPECT_TRUE(replace({{"/lib", 150}}, 7));
  EXPECT_TRUE(replace({}, 7));
  EXPECT_FALSE(replace({}, 7));
  EXPECT_EQ(syncState()->revision, 7);
  ASSERT_TRUE(runUntil([&] { return seen.back() == std::vector<std::string>{"host-2:/app@300"}; }));
  ASSERT_TRUE(runUntil([&] { return appTimes.size() == 3; }));
  // Only changes to /app on host-1 reach this watch: set to 300, then removed with revision 7.
  EXPECT_EQ(appTimes, (std::vector<std::optional<std::int64_t>>{std::nullopt, 300, std::nullopt}));
  subscription.cancel();
  single.cancel();
}

}  // namespace
}  // namespace vessa
