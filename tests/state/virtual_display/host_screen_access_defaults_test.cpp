/*
 * Checks where a default for screen access is stored and which copy wins when it is read. Two
 * signed-in computers share one account: a default for a device goes to that device's row and on
 * to the account, while another host's goes into a JSON object in A's own database. The provider
 * used for views merges both sources into one map. When the account refuses a change, the row goes
 * back to its earlier value, so the two stay in step.
 */
#include "state/virtual_display/host_screen_access_defaults.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "../devices/account_devices_fixture.h"
#include "core/base/errors.h"

namespace vessa {
namespace {

const DeviceSemantics kDesk{"desk", DeviceSshSemantics{"alice", 22}};
const DeviceSemantics kLaptop{"laptop", DeviceSshSemantics{"bob", 22}};

// Two computers of one account on the local backend; A stores defaults for
// itself, for B and for a host that is no device of the account.
class HostScreenAccessDefaultsTest : public test::AccountComputersTest {
 protected:
  std::shared_ptr<HostScreenAccessDefaults> defaults(test::AccountComputer& computer) {
    return computer.container->read(hostScreenAccessDefaultsWriterProvider);
  }
  std::optional<bool> deviceRow(test::AccountComputer& computer, const std::string& installationId) {
    for (const auto& row : run(computer.database()->currentDevices())) {
      if (row.installationId == installationId) return row.screenAccessDefault;
    }
    // The value returned above can itself be empty, for a device with no default. A missing row
    // would look the same, so that case also fails the test.
    ADD_FAILURE() << "no device row " << installationId;
    return std::nullopt;
  }
  std::optional<std::string> localJson(test::AccountComputer& computer) {
    const auto row = run(computer.database()->devicePreferencesRow());
    return row ? row->screenAccessDefaultsJson : std::nullopt;
  }
  Json accountDefaultOf(test::AccountComputer& computer, const std::string& installationId) {
    for (const auto& row : run(computer.real->rpc("list_account_devices", Json::object()))) {
      if (row.at("installation_id") == installationId) return row.at("screen_access_default");
    }
    // A word that is neither a boolean nor null, so an absent device cannot pass for one without a
    // default.
    return "missing";
  }
};

TEST_F(HostScreenAccessDefaultsTest, a_device_keeps_its_default_on_its_row_and_the_account_another_host_in_the_json) {
  auto& a = startComputer("a", kDesk);
  auto& b = startComputer("b", kLaptop);
  signIn(a);
  pull(a);
  signIn(b);
  pull(b);
  // A's first pull came before B signed in, so without this second one A would have no row for B.
  pull(a);
  const std::string idA = installationId(a);
  const std::string idB = installationId(b);
  auto writer = defaults(a);

  EXPECT_EQ(localJson(a), std::nullopt) << "nothing stored yet";
  run(writer->set("box", true));
  EXPECT_EQ(localJson(a), R"({"box":true})") << "the first write of another host is a one-entry object";
  run(writer->set(idB, true));
  run(writer->set("local", true));
  EXPECT_EQ(localJson(a), R"({"box":true})") << "devices leave the JSON alone";
  EXPECT_EQ(deviceRow(a, idB), true);
  EXPECT_EQ(deviceRow(a, idA), true) << "\"local\" is this installation's row";
  EXPECT_EQ(accountDefaultOf(a, idB), true) << "mirrored to the account";
  EXPECT_EQ(accountDefaultOf(a, idA), true);

  // Plants an entry for B that disagrees with B's row: the row says true, the JSON false. It is
  // written directly, since the writer puts nothing about devices in the JSON.
  run(a.database()->setScreenAccessDefaultsJson(R"({"box":true,")" + idB + R"(":false,"shed":false})"));
  const struct {
    std::string hostId;
    bool expected;
  } cases[] = {
      {"box", true},      {"shed", false},   {"never-stored", false},
      {idB, true},        {"local", true},   {idA, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hostId);
    EXPECT_EQ(run(writer->enabledFor(c.hostId)), c.expected) << "a device's row wins over a stale JSON entry";
  }
  run(writer->set(idB, false));
  EXPECT_FALSE(run(writer->enabledFor(idB)));
  EXPECT_TRUE(run(writer->enabledFor("box"))) << "one host's change leaves the others";

  auto keep = a.container->listen(hostScreenAccessDefaultsProvider, [](const auto&, const auto&) {});
  // A's own row shows up twice, under its installation id and under "local".
  const std::map<std::string, bool> composed{{"box", true}, {idB, false}, {"shed", false}, {idA, true}, {"local", true}};
  EXPECT_TRUE(runUntil([&] { return *a.container->read(hostScreenAccessDefaultsProvider) == composed; }))
      << "views read every default, with \"local\" for this installation";
}

TEST_F(HostScreenAccessDefaultsTest, a_failed_account_update_puts_the_previous_value_back_and_reports_it) {
  auto& a = startComputer("a", kDesk);
  auto& b = startComputer("b", kLaptop);
  signIn(a);
  pull(a);
  signIn(b);
  pull(b);
  pull(a);
  const std::string idB = installationId(b);
  auto writer = defaults(a);
  run(writer->set(idB, true));

  // The refusal stays in force to the end of the test, so the write for "local" below fails as
  // well. It starts only after B's true has been stored, which gives the undo a value to go back
  // to.
  a.client->refused.insert("set_screen_access_default");
  EXPECT_THROW(run(writer->set(idB, false)), BackendApiError);
  EXPECT_EQ(deviceRow(a, idB), true) << "the row is back to what it held";
  EXPECT_EQ(accountDefaultOf(a, idB), true);
  EXPECT_TRUE(run(writer->enabledFor(idB)));

  // A device that never had a default goes back to none, not to false.
  const std::string idA = installationId(a);
  EXPECT_THROW(run(writer->set("local", true)), BackendApiError);
  EXPECT_EQ(deviceRow(a, idA), std::nullopt);
}

}  // namespace
}  // namespace vessa
