/*
 * Writes, reads back and clears downlink cursors, each kept under its pair of dataset and profile.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "database/app_database.h"
#include "support/database_fixture.h"

namespace vessa {
namespace {

class DownlinkCursorQueriesTest : public test::DatabaseTest {
 protected:
  std::optional<DownlinkCursorRow> cursor(const std::string& dataset, const std::string& profile) {
    return run(database().downlinkCursor(dataset, profile));
  }
};

TEST_F(DownlinkCursorQueriesTest, a_cursor_is_overwritten_whole_even_backwards_and_cleared_per_profile_and_dataset) {
  EXPECT_FALSE(cursor("projects", "user-1").has_value());

  // The second and third cursors share just the dataset or just the profile with the first, so a
  // lookup or a clear that ignored half of the key would show.
  run(database().advanceDownlinkCursor("projects", "user-1", R"(["p9"])", "2026-06-01T12:00:00.000Z"));
  run(database().advanceDownlinkCursor("projects", "user-2", "[]", "2026-06-02T00:00:00.000Z"));
  run(database().advanceDownlinkCursor("ideas", "user-1", "[]", "2026-06-03T00:00:00.000Z"));
  auto stored = cursor("projects", "user-1");
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->rowId, R"(["p9"])");
  EXPECT_EQ(stored->updatedAt, "2026-06-01T12:00:00.000Z");

  // Moves the time from June back to May and swaps the row id as well: the stored cursor is
  // replaced without comparing times.
  run(database().advanceDownlinkCursor("projects", "user-1", "[]", "2026-05-01T00:00:00.000Z"));
  stored = cursor("projects", "user-1");
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->updatedAt, "2026-05-01T00:00:00.000Z") << "an older time is taken as given";
  EXPECT_EQ(stored->rowId, "[]");

  run(database().clearDownlinkCursor("projects", "user-1"));
  EXPECT_FALSE(cursor("projects", "user-1").has_value());
  EXPECT_TRUE(cursor("projects", "user-2").has_value()) << "another profile's cursor stays";
  EXPECT_TRUE(cursor("ideas", "user-1").has_value()) << "another dataset's cursor stays";
  // Clearing a cursor that is already gone must finish without an error.
  run(database().clearDownlinkCursor("projects", "user-1"));  // nothing left to clear
}

}  // namespace
}  // namespace vessa
