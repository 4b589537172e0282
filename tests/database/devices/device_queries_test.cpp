/*
 * Checks how device rows are merged from a backend list, pruned, cleared, listed and watched. Rows
 * get into the table by two routes: a direct insert, which can fill columns the backend has no key
 * for, and the merge, which takes backend-shaped JSON and turns it into stored values. The tests
 * then read the table back and compare it with what went in. Times come from the fixture's clock,
 * which a test moves on itself, so a row written again after such a move shows a later second.
 * Watch tests must see the first emission before they write, or the states before and after could
 * not be told apart.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/text/json.h"
#include "database/app_database.h"
#include "support/database_fixture.h"

namespace vessa {
namespace {

class DeviceQueriesTest : public test::DatabaseTest {
 protected:
  // Inserts straight into the table without the merge, so the row can carry a remembered direct
  // address. That column has no counterpart in a backend record, which lets a test see whether a
  // later merge keeps it.
  void addDevice(std::string userId, std::string installationId) {
    const Instant seen = clock().now();
    // The device columns read back as whole seconds, so the expected value is cut the same way: a
    // clock at 1500 ms gives second 1. Each call overwrites the field, so it describes the device
    // added last.
    addedAt_ = Instant::fromSecondsSinceEpoch(seen.millisecondsSinceEpoch() / 1000, false);
    DevicesCompanion remembered;
    remembered.localLastDirectAddress = "192.168.1.20:22";
    run(database().store().insert(database().devices(),
                                  DevicesCompanion::insert(std::move(userId), std::move(installationId), "Desk",
                                                           "linux", seen, seen, remembered)));
  }
  // Reads the rows of all users and asks for no order. Tests that compare several rows sort them
  // or put them in a map first.
  std::vector<AccountDeviceRow> devices() { return run(database().store().select(database().devices())); }

  Instant addedAt_ = Instant::fromSecondsSinceEpoch(0, false);
};

TEST_F(DeviceQueriesTest, clearing_empties_the_devices_of_every_user_and_wakes_their_watchers) {
  // The same id is used for a device row below, so the clear removes a row that carries it while
  // the stored id itself has to stay.
  const std::string installationId = await(database().installationId());
  addDevice("user-1", installationId);
  addDevice("user-1", "laptop");
  addDevice("user-2", "server");
  std::vector<std::size_t> watched;
  auto subscription = database().store().watch(database().devices()).listen(
      [&](const std::vector<AccountDeviceRow>& rows) { watched.push_back(rows.size()); });
  // Waits for the first emission before clearing. Without it the clear might come first, and the
  // count of 3 might not be seen.
  ASSERT_TRUE(runUntil([&] { return watched.size() == 1; }));

  run(database().clearDevices());
  EXPECT_TRUE(devices().empty());
  ASSERT_TRUE(runUntil([&] { return watched.size() == 2; }));
  EXPECT_EQ(watched, (std::vector<std::size_t>{3, 0}));
  EXPECT_EQ(await(database().installationId()), installationId) << "this installation's own id is not a device row";

  run(database().clearDevices());
  EXPECT_TRUE(devices().empty()) << "clearing an empty table";
  // The listener writes to a local vector by reference, so it is detached before that vector goes
  // away.
  subscription.cancel();
}


// A device as the backend lists it.
Json deviceRecord(const std::string& userId, const std::string& installationId) {
  // A complete, valid record that tests copy and then spoil or trim in one place. Some values are
  // deliberately not in stored form: the host has spaces and capitals and last_seen_at has a
  // fraction, so a plain copy into the row would fail the checks.
  return Json{{"user_id", userId},
              {"installation_id", installationId},
              {"name", "Desk"},
              {"platform", "linux"},
              {"app_build", 270},
              {"data_route", "postgres"},
              {"data_route_min_build", 265},
              {"public_key", "ssh-ed25519 AAAA"},
              {"can_host", true},
              {"ssh_username", "me"},
              {"ssh_port", 22},
              {"device_semantics_sealed", Json{{"v", 1}}},
              {"device_semantics_revision", 3},
              {"last_seen_at", "2026-12-01T10:00:00.250Z"},
              {"setup_state", Json{{"remote_login", true}}},
              {"screen_access_default", false},
              {"reachable_endpoints", Json::array({Json{{"host", " Box.Example "},
                                                        {"port", 2222},
                                                        {"transport", "ssh"},
                                                        {"route_class", "public_direct"}}})},
              {"session_id", "session-1"},
              {"revoked_at", nullptr},
              {"created_at", "2026-11-01T08:00:00Z"},
              {"session_alive", true}};
}

class DeviceMergeTest : public DeviceQueriesTest {
 protected:
  // Upserts the records, then removes rows whose installation id is not in keep. An empty keep set
  // prunes nothing, and clearFirst empties the table before the records go in.
  void reconcile(std::set<std::string> keep, std::vector<Json> records, bool clearFirst = false) {
    run(database().reconcileDevices(std::move(keep), std::move(records), clearFirst));
  }
  // installation id -> updated_at seconds, which only the merge writes.
  std::map<std::string, std::int64_t> writeTimes() {
    // The key leaves the user out, so two users' rows for one installation would overwrite each
    // other here. Callers use it with distinct installation ids.
    std::map<std::string, std::int64_t> times;
    for (const auto& row : devices()) times[row.installationId] = row.updatedAt.millisecondsSinceEpoch() / 1000;
    return times;
  }
};

TEST_F(DeviceMergeTest, records_are_stored_as_the_backend_lists_them_and_local_columns_survive) {
  addDevice("user-1", "desk");  // remembers a direct address
  // Moves the clock so that created_at and updated_at fall in different seconds. Otherwise a merge
  // that wrongly renewed created_at would look the same as one that kept it.
  advance(seconds(5));
  reconcile({}, {deviceRecord("user-1", "desk")});
  auto rows = run(database().currentDevices());
  ASSERT_EQ(rows.size(), 1u);
  const auto& row = rows[0];
  EXPECT_EQ(row.appBuild, 270);
  EXPECT_EQ(row.dataRoute, "postgres");
  EXPECT_EQ(row.dataRouteMinBuild, 265);
  EXPECT_TRUE(row.canHost);
  EXPECT_EQ(row.sshPort, 22);
  // JSON objects are kept as compact text, so the comparison is with the exact string, without
  // spaces.
  EXPECT_EQ(row.deviceSemanticsSealed, "{\"v\":1}");
  EXPECT_EQ(row.setupState, "{\"remote_login\":true}");
  EXPECT_EQ(row.screenAccessDefault, false);
  // The host is trimmed and lowercased on the way in: " Box.Example " becomes "box.example".
  EXPECT_EQ(row.reachableEndpoints,
            "[{\"host\":\"box.example\",\"port\":2222,\"transport\":\"ssh\",\"route_class\":\"public_direct\"}]");
  // The fraction is dropped: 10:00:00.250 would be 1796119200250 ms and is stored as
  // 1796119200000.
  EXPECT_EQ(row.lastSeenAt->millisecondsSinceEpoch(), 1796119200000);
  EXPECT_EQ(row.localLastDirectAddress, "192.168.1.20:22") << "local columns are this device's own";
  EXPECT_EQ(row.createdAt, addedAt_) << "created_at stays on a conflict";
  EXPECT_EQ(row.updatedAt.millisecondsSinceEpoch() / 1000, clock().now().millisecondsSinceEpoch() / 1000);
}

TEST_F(DeviceMergeTest, an_unchanged_list_writes_nothing) {
  reconcile({}, {deviceRecord("user-1", "desk"), deviceRecord("user-1", "laptop")});
  const auto before = writeTimes();
  // A rewrite from here on would carry an updated_at 30 seconds later, which is how the test
  // notices one.
  advance(seconds(30));

  auto sameSecond = deviceRecord("user-1", "desk");
  // .900 and the stored .250 are cut to the same second, so this is no change. The backend's own
  // updated_at below is no reason to write either.
  sameSecond["last_seen_at"] = "2026-12-01T10:00:00.900Z";
  sameSecond["updated_at"] = "2030-01-01T00:00:00Z";
  auto withoutSetup = deviceRecord("user-1", "laptop");
  // A key that is absent leaves the stored value alone and does not count as a difference.
  withoutSetup.erase("setup_state");
  reconcile({"desk", "laptop"}, {sameSecond, withoutSetup});
  EXPECT_EQ(writeTimes(), before);
  EXPECT_EQ(devices()[0].setupState, "{\"remote_login\":true}");

  // One changed name must rewrite that row and no other: desk keeps its old write time although it
  // is in the same list.
  auto renamed = deviceRecord("user-1", "laptop");
  renamed["name"] = "Laptop";
  reconcile({}, {deviceRecord("user-1", "desk"), renamed});
  auto after = writeTimes();
  EXPECT_EQ(after["desk"], before.at("desk"));
  EXPECT_GT(after["laptop"], before.at("laptop"));
}

TEST_F(DeviceMergeTest, endpoints_given_as_json_text_are_stored_once_each) {
  auto record = deviceRecord("user-1", "desk");
  // The field may arrive as JSON text instead of an array. The second host differs in case and a
  // trailing space, so the two entries become equal after normalizing and one is stored.
  // Duplicates therefore have to be dropped after that step, not before.
  record["reachable_endpoints"] =
      R"([{"host": "a.example", "port": 2222, "transport": "ssh", "route_class": "user_relay"},
          {"host": "A.example ", "port": 2222, "transport": "ssh", "route_class": "user_relay"}])";
  reconcile({}, {record});
  EXPECT_EQ(devices().at(0).reachableEndpoints,
            R"([{"host":"a.example","port":2222,"transport":"ssh","route_class":"user_relay"}])");
}

TEST_F(DeviceMergeTest, values_the_backend_leaves_out_or_gets_wrong_take_their_defaults) {
  // Mixes null, absent and unusable values. The route is matched by exact case, so "Postgres"
  // falls back to "legacy"; a time that does not parse becomes null, while a null created_at takes
  // the current time.
  auto sparse = Json{{"user_id", "user-1"}, {"installation_id", "desk"}, {"name", nullptr},
                     {"data_route", "Postgres"}, {"last_seen_at", "yesterday"}, {"created_at", nullptr}};
  reconcile({}, {sparse});
  auto row = devices().at(0);
  EXPECT_EQ(row.name, "");
  EXPECT_EQ(row.platform, "");
  EXPECT_EQ(row.dataRoute, "legacy");
  EXPECT_EQ(row.dataRouteMinBuild, 261);
  EXPECT_FALSE(row.canHost);
  EXPECT_EQ(row.reachableEndpoints, "[]");
  EXPECT_EQ(row.lastSeenAt, std::nullopt);
  EXPECT_EQ(row.createdAt.millisecondsSinceEpoch() / 1000, clock().now().millisecondsSinceEpoch() / 1000);
}

TEST_F(DeviceMergeTest, pruning_and_clearing_follow_installation_ids_whatever_the_user) {
  addDevice("user-2", "server");
  addDevice("user-2", "old");
  // The list names user-1 alone, yet user-2's server stays because its id is kept, and user-2's
  // old goes because its id is not. The phone is upserted and then pruned in the same call.
  reconcile({"server", "desk"}, {deviceRecord("user-1", "desk"), deviceRecord("user-1", "phone")});
  std::vector<std::string> ids;
  for (const auto& row : devices()) ids.push_back(row.userId + "/" + row.installationId);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"user-1/desk", "user-2/server"}))
      << "a row outside the keep set goes even when just upserted";

  reconcile({}, {});
  EXPECT_EQ(devices().size(), 2u) << "an empty list and keep set change nothing";
  // With clearFirst, even an empty list wipes the table, unlike the call above.
  reconcile({}, {}, /*clearFirst=*/true);
  EXPECT_TRUE(devices().empty());
}

TEST_F(DeviceMergeTest, a_malformed_record_fails_the_call_and_changes_nothing) {
  addDevice("user-2", "server");
  auto badEndpoint = deviceRecord("user-1", "desk");
  badEndpoint["reachable_endpoints"] =
      Json::array({Json{{"host", "h"}, {"port", 22}, {"transport", "ssh"}, {"route_class", "public_direct"}}});
  auto numericName = deviceRecord("user-1", "desk");
  // A wrong type is refused, whereas a null name is accepted and stored as an empty string.
  numericName["name"] = 7;
  auto noInstallation = deviceRecord("user-1", "desk");
  noInstallation.erase("installation_id");
  auto unknownTransport = deviceRecord("user-1", "desk");
  unknownTransport["reachable_endpoints"] =
      Json::array({Json{{"host", "h"}, {"port", 2222}, {"transport", "quic"}, {"route_class", "public_direct"}}});
  auto tooMany = deviceRecord("user-1", "desk");
  tooMany["reachable_endpoints"] = Json::array();
  // Ports 2000 to 2008 make nine distinct endpoints, so dropping duplicates cannot shorten the
  // list.
  for (int port = 2000; port < 2009; ++port) {
    tooMany["reachable_endpoints"].push_back(
        Json{{"host", "h"}, {"port", port}, {"transport", "ssh"}, {"route_class", "user_relay"}});
  }
  for (const auto& bad : {badEndpoint, numericName, noInstallation, unknownTransport, tooMany}) {
    SCOPED_TRACE(toJsonText(bad));
    // The valid laptop record precedes the bad one and clearFirst is set. A merge that applied its
    // steps one by one would lose the server row or leave a laptop behind; the whole call has to
    // be undone. Each round thereby starts from the same single row.
    EXPECT_THROW(reconcile({"desk"}, {deviceRecord("user-1", "laptop"), bad}, true), FormatError);
    ASSERT_EQ(devices().size(), 1u);
    EXPECT_EQ(devices()[0].installationId, "server");
  }
}

TEST_F(DeviceMergeTest, screen_access_default_is_set_on_every_row_of_the_installation) {
  addDevice("user-1", "desk");
  addDevice("user-2", "desk");
  addDevice("user-2", "server");
  run(database().setDeviceScreenAccessDefault("desk", true));
  std::map<std::string, std::optional<bool>> values;
  // Both users have a "desk", so the key needs the user as well. The untouched server stays
  // nullopt, which is a different state from false.
  for (const auto& row : devices()) values[row.userId + "/" + row.installationId] = row.screenAccessDefault;
  EXPECT_EQ(values, (std::map<std::string, std::optional<bool>>{
                        {"user-1/desk", true}, {"user-2/desk", true}, {"user-2/server", std::nullopt}}));
}

TEST_F(DeviceMergeTest, the_watch_follows_every_merge_in_the_listing_order) {
  std::vector<std::vector<std::string>> seen;
  auto subscription = database().watchDevices().listen([&](const std::vector<AccountDeviceRow>& rows) {
    std::vector<std::string> ids;
    for (const auto& row : rows) ids.push_back(row.installationId);
    seen.push_back(ids);
  });
  ASSERT_TRUE(runUntil([&] { return seen.size() == 1; }));
  auto unseen = deviceRecord("user-1", "unseen");
  unseen["last_seen_at"] = nullptr;
  // The unseen device is given first but must be listed last. Both rows have to arrive in a single
  // emission, since the expected history holds exactly one list after the empty one.
  reconcile({}, {unseen, deviceRecord("user-1", "desk")});
  ASSERT_TRUE(runUntil([&] { return seen.size() == 2; }));
  EXPECT_EQ(seen, (std::vector<std::vector<std::string>>{{}, {"desk", "unseen"}}));
  subscription.cancel();
}

TEST_F(DeviceMergeTest, current_devices_lists_the_newest_seen_first_and_the_unseen_last) {
  auto older = deviceRecord("user-1", "older");
  older["last_seen_at"] = "2026-01-01T00:00:00Z";
  auto unseen = deviceRecord("user-1", "unseen");
  unseen["last_seen_at"] = nullptr;
  // Passed in the reverse of the expected order, so returning rows as inserted would fail. The
  // newer record keeps the December time from deviceRecord.
  reconcile({}, {unseen, older, deviceRecord("user-1", "newer")});
  std::vector<std::string> order;
  for (const auto& row : run(database().currentDevices())) order.push_back(row.installationId);
  EXPECT_EQ(order, (std::vector<std::string>{"newer", "older", "unseen"}));
}

}  // namespace
}  // namespace vessa
