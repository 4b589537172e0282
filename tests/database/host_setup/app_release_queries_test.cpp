/*
 * Checks that storing a batch of app releases leaves one row per platform and channel, and that
 * the watch returns them in a fixed order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/app_database.h"
#include "support/database_fixture.h"

namespace vessa {
namespace {

AppReleasesCompanion release(const std::string& id, const std::string& platform, const std::string& channel) {
  return AppReleasesCompanion::insert(id, platform, channel, "1.0." + id, 100, "https://example.com/" + id,
                                      "2026-12-01T00:00:00Z", "2026-12-01T00:00:00Z");
}

class AppReleaseQueriesTest : public test::DatabaseTest {};

TEST_F(AppReleaseQueriesTest, each_platform_and_channel_keeps_its_last_release) {
  // "b" and "d" share linux and stable, so the later "d" replaces "b". The dates are equal, which
  // leaves the position in the batch to decide.
  run(database().upsertAppReleases({release("a", "macos", "stable"), release("b", "linux", "stable"),
                                    release("c", "linux", "beta"), release("d", "linux", "stable")}));
  std::vector<std::string> ids;
  for (const auto& row : run(database().watchAppReleases().first())) ids.push_back(row.id);
  // Sorted by platform, then channel: linux beta, linux stable, macos stable.
  EXPECT_EQ(ids, (std::vector<std::string>{"c", "d", "a"}));
}

}  // namespace
}  // namespace vessa
