#include "domain/reachable/reachable_gua.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/errors.h"

namespace vessa {
namespace {

TEST(GlobalUnicastIpv6, only_bare_addresses_in_2000_slash_3_outside_documentation_count) {
  const struct {
    std::string text;
    bool global;
  } cases[] = {
      {"2001:4860:4860::8888", true},
      {"2a01:4f8::1", true},
      {"3fff:ffff::1", true},
      {"2002:c000:204::1", true},
      {"2001:0:4136:e378::1", true},
      {"2001:db8::1", false},
      {"2001:0db8:ffff::1", false},
      {"2001:db9::1", true},
      {"1fff::", false},
      {"4000::1", false},
      {"fe80::1", false},
      {"fd7a:115c:a1e0::1", false},
      {"::1", false},
      {"2001::1%eth0", false},
      {"2001::1/64", false},
      {" 2001::1", false},
      {"8.8.8.8", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isGlobalUnicastIpv6(c.text), c.global) << c.text;
}

TEST(GuaPrefix, six_to_four_and_teredo_are_told_apart_and_anything_else_is_refused) {
  const struct {
    std::string text;
    GuaPrefixClass prefixClass;
  } classified[] = {
      {"2002::1", GuaPrefixClass::sixToFour},
      {"2002:ffff::1", GuaPrefixClass::sixToFour},
      {"2001:0:4136:e378::1", GuaPrefixClass::teredo},
      {"2001::1", GuaPrefixClass::teredo},
      {"2001:1::1", GuaPrefixClass::otherGua},
      {"2003::1", GuaPrefixClass::otherGua},
      {"2a00:1450::1", GuaPrefixClass::otherGua},
  };
  for (const auto& c : classified) EXPECT_EQ(classifyGuaPrefix(c.text), c.prefixClass) << c.text;

  for (const std::string refused : {"2001:db8::1", "fe80::1", "1fff::", "2002::1%eth0", "10.0.0.1", "nonsense"}) {
    try {
      classifyGuaPrefix(refused);
      ADD_FAILURE() << refused << " was classified";
    } catch (const ArgumentError& error) {
      EXPECT_EQ(error.message(), "Expected an IPv6 GUA") << refused;
    }
  }
}

TEST(LinuxIpAddressJson, reads_inet6_members_with_their_interface_and_flags) {
  const auto candidates = parseLinuxIpAddressJson(R"([
    {"ifname":"eth0","flags":["BROADCAST","UP","LOWER_UP"],"addr_info":[
      {"family":"inet","local":"192.168.1.4","scope":"global"},
      {"family":"inet6","local":"2a01:4f8::10","scope":"global","flags":[]},
      {"family":"inet6","local":"2a01:4f8::11","scope":"global","flags":["temporary"]},
      {"family":"inet6","local":"2a01:4f8::12","scope":"global","dynamic":true,"preferred_life_time":0},
      {"family":"inet6","local":"fe80::1","scope":"link","tentative":true},
      {"family":"inet6","local":"2a01:4f8::14","scope":"global","flags":"temporary"}]},
    {"ifname":"wlan0","flags":["BROADCAST"],"addr_info":[{"family":"inet6","local":"2a01:4f8::13","scope":"global","flags":["dadfailed","duplicated"]}]},
    {"ifname":7,"addr_info":[{"family":"inet6","local":"2a01::1"}]},
    {"ifname":"no-list"},
    "not an interface"
  ])");
  const std::vector<LinuxIpv6Candidate> expected = {
      {.address = "2a01:4f8::10", .interfaceName = "eth0", .interfaceUp = true, .scopeGlobal = true, .hasFlags = true},
      {.address = "2a01:4f8::11", .interfaceName = "eth0", .interfaceUp = true, .scopeGlobal = true, .hasFlags = true,
       .temporary = true},
      {.address = "2a01:4f8::12", .interfaceName = "eth0", .interfaceUp = true, .scopeGlobal = true, .hasFlags = true,
       .deprecated = true},
      {.address = "fe80::1", .interfaceName = "eth0", .interfaceUp = true, .hasFlags = true, .tentative = true},
      {.address = "2a01:4f8::14", .interfaceName = "eth0", .interfaceUp = true, .scopeGlobal = true},
      {.address = "2a01:4f8::13", .interfaceName = "wlan0", .scopeGlobal = true, .hasFlags = true, .duplicated = true,
       .dadFailed = true},
  };
  EXPECT_EQ(candidates, expected);

  for (const std::string notAList : {"", "{}", "\"text\"", "[{\"ifname\":", "\xff[]"}) {
    EXPECT_TRUE(parseLinuxIpAddressJson(notAList).empty()) << notAList;
  }
}

LinuxIpv6Candidate stable(std::string address, std::string interfaceName = "eth0") {
  return {.address = std::move(address), .interfaceName = std::move(interfaceName), .interfaceUp = true,
          .scopeGlobal = true, .hasFlags = true};
}

// A stable candidate with one flag turned the other way.
LinuxIpv6Candidate flipped(std::string address, bool LinuxIpv6Candidate::*flag) {
  auto candidate = stable(std::move(address));
  candidate.*flag = !(candidate.*flag);
  return candidate;
}

TEST(ReachableGuaFilter, keeps_stable_listed_global_addresses_once_in_canonical_form_and_at_most_four) {
  const std::vector<std::string> listed = {"2a01::1", "2a01::2", "2a01::3", "2a01::4", "2a01::5",  "2a01::6",
                                           "2a01::7", "2a01::8", "2a01::9", "2001:db8::1", "2002::1", "2001::5",
                                           "2a02::1"};

  const auto kept = filterReachableGuas(
      {flipped("2a01::2", &LinuxIpv6Candidate::interfaceUp), flipped("2a01::3", &LinuxIpv6Candidate::scopeGlobal),
       flipped("2a01::4", &LinuxIpv6Candidate::hasFlags), flipped("2a01::5", &LinuxIpv6Candidate::temporary),
       flipped("2a01::6", &LinuxIpv6Candidate::deprecated), flipped("2a01::7", &LinuxIpv6Candidate::tentative),
       flipped("2a01::8", &LinuxIpv6Candidate::duplicated), flipped("2a01::9", &LinuxIpv6Candidate::dadFailed),
       stable("2001:db8::1"),
       stable("2A01:0000::0001", "eth1"), stable("2a01::1"), stable("2a03::1"), stable("2002:0::1"),
       stable("2001::5", "teredo0"), stable("2a02::1"), stable("2a02::1")},
      listed);

  const std::vector<ReachableGua> expected = {
      {"2a01::1", "eth1", GuaPrefixClass::otherGua},
      {"2002::1", "eth0", GuaPrefixClass::sixToFour},
      {"2001::5", "teredo0", GuaPrefixClass::teredo},
      {"2a02::1", "eth0", GuaPrefixClass::otherGua},
  };
  EXPECT_EQ(kept, expected);

  std::vector<LinuxIpv6Candidate> five;
  std::vector<std::string> fiveListed;
  for (int i = 1; i <= 5; ++i) {
    five.push_back(stable("2a01::" + std::to_string(i)));
    fiveListed.push_back("2a01::" + std::to_string(i));
  }
  const auto firstFour = filterReachableGuas(five, fiveListed);
  ASSERT_EQ(firstFour.size(), 4u);
  EXPECT_EQ(firstFour.back().address, "2a01::4");
}

}  // namespace
}  // namespace vessa
