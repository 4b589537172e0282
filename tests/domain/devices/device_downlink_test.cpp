#include "domain/devices/device_downlink.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace vessa {
namespace {

Json full(const std::string& id, const std::string& name, Json revokedAt = nullptr, bool alive = true) {
  return Json{{"installation_id", id}, {"name", name},          {"revoked_at", std::move(revokedAt)},
              {"session_alive", alive}, {"updated_at", "2026-01-01T00:00:00Z"}};
}

Json stub(const std::string& id, Json revokedAt, bool alive, const std::string& updatedAt) {
  return Json{{"installation_id", id},
              {"downlink_stub", true},
              {"revoked_at", std::move(revokedAt)},
              {"session_alive", alive},
              {"updated_at", updatedAt}};
}

std::vector<std::string> names(const std::vector<Json>& devices) {
  std::vector<std::string> result;
  for (const auto& device : devices) result.push_back(device.value("name", std::string("?")));
  return result;
}

TEST(DeviceDownlinkListTest, stubs_take_their_state_over_the_held_records_and_unnamed_devices_leave) {
  std::map<std::string, Json> held;
  const Json first = Json::array({full("a", "desk"), full("b", "laptop"), full("c", "old"), Json{{"name", "no id"}}});
  EXPECT_EQ(names(assembleDeviceDownlinkList(first, held).devices), (std::vector<std::string>{"desk", "laptop", "old"}));

  const Json delta = Json::array({stub("a", nullptr, true, "2026-01-01T00:00:00Z"),
                                  stub("b", "2026-02-01T00:00:00Z", false, "2026-02-01T00:00:01Z")});
  const auto list = assembleDeviceDownlinkList(delta, held);
  ASSERT_FALSE(list.incomplete);
  ASSERT_EQ(list.devices.size(), 2u);
  EXPECT_EQ(list.devices[1].at("name"), "laptop");
  EXPECT_EQ(list.devices[1].at("revoked_at"), "2026-02-01T00:00:00Z");
  EXPECT_EQ(list.devices[1].at("session_alive"), false);
  EXPECT_EQ(list.devices[1].at("updated_at"), "2026-02-01T00:00:01Z");
  EXPECT_FALSE(held.contains("c")) << "a device the list no longer names";
  EXPECT_EQ(held.at("b").at("revoked_at"), nullptr) << "the held record stays the last full one";
}

TEST(DeviceDownlinkListTest, a_stub_of_an_unknown_device_makes_the_list_incomplete) {
  std::map<std::string, Json> held{{"a", full("a", "desk")}};
  const auto list = assembleDeviceDownlinkList(
      Json::array({stub("a", nullptr, true, "t"), stub("new", nullptr, true, "t")}), held);
  EXPECT_TRUE(list.incomplete);
  EXPECT_EQ(names(list.devices), (std::vector<std::string>{"desk"}));
}

TEST(DeviceTableRowsTest, revoked_devices_stay_and_signed_out_ones_go) {
  const std::vector<Json> devices = {full("live", "live"), full("revoked", "revoked", "2026-01-02T00:00:00Z", false),
                                     full("signed-out", "signed-out", nullptr, false)};
  EXPECT_EQ(names(deviceTableRows(devices)), (std::vector<std::string>{"live", "revoked"}));
  EXPECT_EQ(revokedDeviceIds(devices), (std::set<std::string>{"revoked"}));
  EXPECT_TRUE(deviceActive(devices[0]));
  EXPECT_FALSE(deviceActive(devices[1]));
  EXPECT_FALSE(deviceActive(devices[2]));
}

TEST(RevocationIsStaleTest, only_a_revocation_before_the_verified_code_is_undone) {
  const auto at = [](std::int64_t seconds) { return Instant::fromSecondsSinceEpoch(seconds, true); };
  EXPECT_TRUE(revocationIsStale(at(100), at(101)));
  EXPECT_FALSE(revocationIsStale(at(101), at(100)));
  EXPECT_FALSE(revocationIsStale(at(100), at(100)));
  EXPECT_FALSE(revocationIsStale(at(100), std::nullopt));
  EXPECT_FALSE(revocationIsStale(std::nullopt, at(100)));
}

TEST(PlaintextLeftoversTest, only_logins_and_real_names_are_leftovers) {
  struct Case {
    const char* name;
    Json row;
    bool leftover;
  };
  const std::vector<Case> cases = {
      {"placeholder name", {{"name", "Linux device"}, {"ssh_username", nullptr}, {"ssh_port", nullptr}}, false},
      {"generic name", {{"name", "Device"}}, false},
      {"empty name", {{"name", ""}}, false},
      {"real name", {{"name", "desk"}}, true},
      {"port alone", {{"name", "Linux device"}, {"ssh_port", 22}}, true},
      {"user alone", {{"name", "macOS device"}, {"ssh_username", "alice"}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(deviceRowsHavePlaintextLeftovers({c.row}), c.leftover);
  }
}

}  // namespace
}  // namespace vessa
