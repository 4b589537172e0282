/*
 * Watches one host's virtual display choice while it is set twice and another host's is set once,
 * then reads the stored rows.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "database/app_database.h"
#include "support/database_fixture.h"

namespace vessa {
namespace {

class VirtualDisplayPreferenceQueriesTest : public test::DatabaseTest {};

TEST_F(VirtualDisplayPreferenceQueriesTest, a_hosts_choice_is_replaced_whole_and_watched) {
  std::vector<std::optional<std::string>> modes;
  auto subscription = database().watchVirtualDisplayPreference("host-1").listen(
      [&](const std::optional<VirtualDisplayPreference>& row) {
        modes.push_back(row ? std::optional<std::string>(row->mode) : std::nullopt);
      });
  // Waits for the first report, which has no row yet, before writing; otherwise the first write
  // could already be in it and modes[0] would not be null.
  ASSERT_TRUE(runUntil([&] { return modes.size() == 1; }));
  run(database().setVirtualDisplayPreference("host-1", "app", 2, "com.example.app", "sixteenNine"));
  run(database().setVirtualDisplayPreference("host-1", "virtual", std::nullopt, std::nullopt, "threeTwo"));
  run(database().setVirtualDisplayPreference("host-2", "mirror", 1, std::nullopt, "threeTwo"));
  ASSERT_TRUE(runUntil([&] { return modes.size() >= 3; }));
  EXPECT_EQ(modes[0], std::nullopt);
  EXPECT_EQ(modes.back(), "virtual");
  subscription.cancel();
  const auto rows = run(store().select(database().virtualDisplayPreferences()));
  ASSERT_EQ(rows.size(), 2u);
  // The first write gave host-1 display 2 and a bundle id, so the nulls show that the second write
  // cleared both.
  EXPECT_EQ(rows[0].displayId, std::nullopt) << "a null display is stored as null";
  EXPECT_EQ(rows[0].bundleId, std::nullopt);
}

}  // namespace
}  // namespace vessa
