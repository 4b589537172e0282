#include "services/reachable/network_probes.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "support/log_capture.h"
#include "support/loop_test.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

// One interface with a stable global address in `ip`'s JSON form.
std::string ipLink(const std::string& name, const std::vector<std::string>& members) {
  std::string json = R"({"ifname":")" + name + R"(","flags":["BROADCAST","UP","LOWER_UP"],"addr_info":[)";
  for (std::size_t i = 0; i < members.size(); ++i) json += (i ? "," : "") + members[i];
  return json + "]}";
}

// As iproute2 prints it: flags as keys, no list of them.
std::string stableMember(const std::string& address) {
  return R"({"family":"inet6","local":")" + address +
         R"(","prefixlen":64,"scope":"global","noprefixroute":true,"valid_life_time":4294967295,"preferred_life_time":4000})";
}

// Puts a fixture `ip` first on PATH for the test's lifetime.
class NetworkProbesTest : public test::LoopTest {
 protected:
  NetworkProbesTest() {
    if (const char* path = g_getenv("PATH")) savedPath_ = path;
    g_setenv("PATH", (bin_.path().string() + ":" + savedPath_.value_or("/usr/bin:/bin")).c_str(), TRUE);
  }
  ~NetworkProbesTest() override {
    if (savedPath_) {
      g_setenv("PATH", savedPath_->c_str(), TRUE);
    } else {
      g_unsetenv("PATH");
    }
  }

  void writeIp(const std::string& body) {
    const auto script = bin_ / "ip";
    std::ofstream(script) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(script, fs::perms::owner_all);
  }
  void ipPrints(const std::string& json) {
    std::ofstream(bin_ / "ip.json") << json;
    writeIp("[ \"$*\" = '-j -6 address show' ] || exit 9\ncat '" + (bin_ / "ip.json").string() + "'");
  }

  std::vector<ReachableGua> probe(std::vector<InterfaceAddress> interfaces) {
    return run(listReachableGuas([interfaces] { return interfaces; }));
  }

  static std::vector<InterfaceAddress> listedOnEth0(const std::vector<std::string>& addresses) {
    std::vector<InterfaceAddress> list = {{"lo", "::1", true, true}, {"eth0", "192.168.1.4", false, false}};
    for (const auto& address : addresses) list.push_back({"eth0", address, false, true});
    return list;
  }

  test::TempDir bin_;
  std::optional<std::string> savedPath_;
};

TEST_F(NetworkProbesTest, reachable_addresses_are_the_stable_listed_ones_in_ip_order_and_at_most_four) {
  ipPrints("[" +
           ipLink("eth0", {stableMember("2a01:4f8::5"), stableMember("2a01:4f8::1"), stableMember("2002::3"),
                           stableMember("2a01:4f8::4"), stableMember("2a01:4f8::2")}) +
           "]");
  const auto all = listedOnEth0({"2a01:4f8::1", "2a01:4f8::2", "2002::3", "2a01:4f8::4", "2a01:4f8::5"});

  const std::vector<ReachableGua> firstFour = {
      {"2a01:4f8::5", "eth0", GuaPrefixClass::otherGua},
      {"2a01:4f8::1", "eth0", GuaPrefixClass::otherGua},
      {"2002::3", "eth0", GuaPrefixClass::sixToFour},
      {"2a01:4f8::4", "eth0", GuaPrefixClass::otherGua},
  };
  EXPECT_EQ(probe(all), firstFour);

  // An address `ip` reports but the interface list lacks is not published.
  const std::vector<ReachableGua> listedOnly = {{"2a01:4f8::1", "eth0", GuaPrefixClass::otherGua}};
  EXPECT_EQ(probe(listedOnEth0({"2a01:4f8::1"})), listedOnly);
}

TEST_F(NetworkProbesTest, temporary_and_zero_lifetime_addresses_are_never_reachable) {
  ipPrints("[" +
           ipLink("eth0", {R"({"family":"inet6","local":"2a01::1","scope":"global","flags":["temporary"]})",
                           R"({"family":"inet6","local":"2a01::2","scope":"global","temporary":true,"flags":[]})",
                           R"({"family":"inet6","local":"2a01::3","scope":"global","flags":[],"preferred_life_time":0})"}) +
           "]");
  EXPECT_TRUE(probe(listedOnEth0({"2a01::1", "2a01::2", "2a01::3"})).empty());
}

TEST_F(NetworkProbesTest, a_failing_hanging_missing_or_garbled_ip_gives_no_address) {
  const auto listed = listedOnEth0({"2a01::1"});
  const std::string good = "[" + ipLink("eth0", {stableMember("2a01::1")}) + "]";
  std::ofstream(bin_ / "good.json") << good;
  const std::string printGood = "cat '" + (bin_ / "good.json").string() + "'";
  const struct {
    std::string name;
    std::string script;
  } cases[] = {
      {"non-zero exit after valid output", printGood + "\nexit 1"},
      // Would print a usable answer after 30 s: only the kill at 3 s gives none.
      {"hang", "sleep 30\n" + printGood},
      {"not JSON", "echo 'inet6 2a01::1/64 scope global'"},
      {"malformed UTF-8", "printf '[{\"ifname\":\"\\377\"}]'"},
  };
  test::LogCapture log;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeIp(c.script);
    EXPECT_TRUE(probe(listed).empty());
  }
  EXPECT_EQ(log.linesContaining("Address discovery timed out").size(), 1u);

  fs::remove(bin_ / "ip");
  writeIp(printGood);
  ASSERT_EQ(probe(listed).size(), 1u) << "the fixture answer itself is usable";
  fs::remove(bin_ / "ip");
  g_setenv("PATH", bin_.path().c_str(), TRUE);
  EXPECT_TRUE(probe(listed).empty()) << "no ip program";
}

TEST(LanIps, lists_non_loopback_ipv4_and_tailnet_ipv6_unless_all_ipv6_is_asked_for) {
  const std::vector<InterfaceAddress> interfaces = {
      {"lo", "127.0.0.1", true, false},
      {"lo", "::1", true, true},
      {"eth0", "192.168.1.4", false, false},
      {"eth0", "fe80::1", false, true},
      {"eth0", "2a01:4f8::1", false, true},
      {"tailscale0", "100.101.2.3", false, false},
      {"tailscale0", "fd7a:115c:a1e0::1", false, true},
  };
  const InterfaceLister lister = [&] { return interfaces; };

  EXPECT_EQ(listLanIps(false, lister), (std::vector<std::string>{"192.168.1.4", "100.101.2.3", "fd7a:115c:a1e0::1"}));
  // fe80::1 is an interface address like any other once all IPv6 is asked for.
  EXPECT_EQ(listLanIps(true, lister), (std::vector<std::string>{"192.168.1.4", "fe80::1", "2a01:4f8::1", "100.101.2.3",
                                                                 "fd7a:115c:a1e0::1"}));
}

TEST(LanIps, a_failing_interface_list_reaches_the_caller) {
  EXPECT_THROW(listLanIps(false, []() -> std::vector<InterfaceAddress> { throw PlatformError("x", "no list"); }),
               PlatformError);
}

TEST(LanIps, the_system_list_never_holds_loopback) {
  for (const auto& ip : listLanIps(true)) {
    EXPECT_NE(ip, "127.0.0.1");
    EXPECT_NE(ip, "::1");
  }
}

}  // namespace
}  // namespace vessa
