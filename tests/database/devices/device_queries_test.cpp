#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/app_database.h"
#include "support/database_fixture.h"

namespace vessa {
namespace {

class DeviceQueriesTest : public test::DatabaseTest {
 protected:
  void addDevice(std::string userId, std::string installationId) {
    const Instant seen = clock().now();
    DevicesCompanion remembered;
    remembered.localLastDirectAddress = "192.168.1.20:22";
    run(database().store().insert(database().devices(),
                                  DevicesCompanion::insert(std::move(userId), std::move(installationId), "Desk",
                                                           "linux", seen, seen, remembered)));
  }
  std::vector<AccountDeviceRow> devices() { return run(database().store().select(database().devices())); }
};

TEST_F(DeviceQueriesTest, clearing_empties_the_devices_of_every_user_and_wakes_their_watchers) {
  const std::string installationId = await(database().installationId());
  addDevice("user-1", installationId);
  addDevice("user-1", "laptop");
  addDevice("user-2", "server");
  std::vector<std::size_t> watched;
  auto subscription = database().store().watch(database().devices()).listen(
      [&](const std::vector<AccountDeviceRow>& rows) { watched.push_back(rows.size()); });
  ASSERT_TRUE(runUntil([&] { return watched.size() == 1; }));

  run(database().clearDevices());
  EXPECT_TRUE(devices().empty());
  ASSERT_TRUE(runUntil([&] { return watched.size() == 2; }));
  EXPECT_EQ(watched, (std::vector<std::size_t>{3, 0}));
  EXPECT_EQ(await(database().installationId()), installationId) << "this installation's own id is not a device row";

  run(database().clearDevices());
  EXPECT_TRUE(devices().empty()) << "clearing an empty table";
  subscription.cancel();
}

}  // namespace
}  // namespace vessa
