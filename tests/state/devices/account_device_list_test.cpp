#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "config/backend_client/supabase_client.h"
#include "config/backend_client/supabase_http_client.h"
#include "config/backend_client/supabase_inner_client_io.h"
#include "config/backend_client/supabase_route.h"
#include "core/text/json.h"
#include "database/app_database.h"
#include "support/backend_process.h"
#include "support/database_fixture.h"
#include "test_paths.h"

namespace vessa {
namespace {

// The devices table fed with what the local backend lists for a signed-in
// account.
class AccountDeviceListTest : public test::DatabaseTest {
 protected:
  // A new sign-in of the account that reports itself as `installationId`.
  std::unique_ptr<SupabaseClient> reportingDevice(const std::string& installationId, Json report) {
    auto routes = std::make_shared<SupabaseRouteState>(backend_.url(), backend_.proxyUrl());
    auto client = std::make_unique<SupabaseClient>(
        SupabaseClientConfig{backend_.url(), backend_.publishableKey()},
        std::make_shared<SupabaseFallbackClient>(routes, createSupabaseInnerClient()), SupabaseAuthStorageOptions{});
    run(client->signInWithOtp(kEmail, true));
    run(client->verifyOtp(kEmail, backend_.lastCode(kEmail)));
    report["device_installation_id"] = installationId;
    run(client->rpc("report_device", std::move(report)));
    return client;
  }

  std::vector<Json> listedDevices(SupabaseClient& client) {
    std::vector<Json> records;
    for (const auto& record : run(client.rpc("list_account_devices", Json::object()))) records.push_back(record);
    return records;
  }

  std::map<std::string, AccountDeviceRow> storedDevices() {
    std::map<std::string, AccountDeviceRow> rows;
    for (auto& row : run(database().currentDevices())) rows.emplace(row.installationId, row);
    return rows;
  }

  static constexpr char kEmail[] = "devices@example.com";
  test::BackendProcess backend_{VESSA_BACKEND_BINARY};
};

TEST_F(AccountDeviceListTest, the_listed_devices_are_stored_and_an_unchanged_list_writes_nothing) {
  auto desk = reportingDevice("desk-installation",
                              Json{{"device_name", "Desk"},
                                   {"device_platform", "linux"},
                                   {"device_can_host", true},
                                   {"device_ssh_username", "me"},
                                   {"device_ssh_port", 2222},
                                   {"device_app_build", 270},
                                   {"device_setup_state", Json{{"remote_login", true}}}});
  auto laptop = reportingDevice("laptop-installation", Json{{"device_name", "Laptop"}, {"device_platform", "macos"}});
  // A device this installation still remembers from before, gone from the account.
  DevicesCompanion forgotten = DevicesCompanion::insert("someone", "retired-installation", "Old", "linux",
                                                        clock().now(), clock().now());
  run(store().insert(database().devices(), forgotten));

  auto records = listedDevices(*desk);
  ASSERT_EQ(records.size(), 2u);
  std::set<std::string> keep;
  for (const auto& record : records) keep.insert(record["installation_id"].get<std::string>());
  run(database().reconcileDevices(keep, records, false));

  auto stored = storedDevices();
  ASSERT_EQ(stored.size(), 2u) << "the forgotten installation is pruned";
  const auto& deskRow = stored.at("desk-installation");
  EXPECT_EQ(deskRow.name, "Desk");
  EXPECT_EQ(deskRow.platform, "linux");
  EXPECT_TRUE(deskRow.canHost);
  EXPECT_EQ(deskRow.sshUsername, "me");
  EXPECT_EQ(deskRow.sshPort, 2222);
  EXPECT_EQ(deskRow.appBuild, 270);
  EXPECT_EQ(deskRow.setupState, "{\"remote_login\":true}");
  EXPECT_EQ(deskRow.dataRoute, "legacy");
  EXPECT_EQ(deskRow.reachableEndpoints, "[]");
  EXPECT_TRUE(deskRow.lastSeenAt.has_value());
  EXPECT_TRUE(deskRow.sessionId.has_value());
  EXPECT_EQ(stored.at("laptop-installation").name, "Laptop");
  EXPECT_FALSE(stored.at("laptop-installation").canHost);

  advance(seconds(30));
  run(database().reconcileDevices(keep, listedDevices(*laptop), false));
  auto again = storedDevices();
  for (const auto& [id, row] : stored) EXPECT_EQ(again.at(id).updatedAt, row.updatedAt) << id << " was rewritten";
}

}  // namespace
}  // namespace vessa
