#include "domain/reachable/host_addresses.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vessa {
namespace {

using Addresses = std::vector<std::string>;

TEST(HostAddresses, tailnet_addresses_come_first_one_of_each_family_then_the_rest) {
  struct Case {
    const char* name;
    Addresses given;
    Addresses ordered;
  };
  const std::vector<Case> cases = {
      {"LAN only keeps its order", {"192.168.1.9", "10.0.0.4"}, {"192.168.1.9", "10.0.0.4"}},
      {"VPN before LAN",
       {"192.168.1.9", "fd7a:115c:a1e0::12", "100.101.102.103", "100.64.0.7"},
       {"100.101.102.103", "fd7a:115c:a1e0::12", "100.64.0.7", "192.168.1.9"}},
      {"duplicates go", {"10.0.0.4", "100.64.0.7", "10.0.0.4", "100.64.0.7"}, {"100.64.0.7", "10.0.0.4"}},
      {"just outside the tailnet ranges", {"100.128.0.1", "fd7a:115c:a1e1::1", "100.127.255.254"},
       {"100.127.255.254", "100.128.0.1", "fd7a:115c:a1e1::1"}},
      {"nothing", {}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(prioritizeTailnetAddresses(c.given), c.ordered) << c.name;
}

TEST(HostAddresses, a_hosts_interface_listing_gives_its_own_dialable_ipv4_addresses) {
  struct Case {
    const char* name;
    std::string output;
    Addresses addresses;
  };
  const std::vector<Case> cases = {
      {"net-tools ifconfig on Debian",
       "eth0: flags=4163<UP,BROADCAST,RUNNING,MULTICAST>  mtu 1500\n"
       "        inet 192.168.1.20  netmask 255.255.255.0  broadcast 192.168.1.255\n"
       "        inet6 fe80::a00:27ff:fe4e:66a1  prefixlen 64  scopeid 0x20<link>\n"
       "lo: flags=73<UP,LOOPBACK,RUNNING>  mtu 65536\n"
       "        inet 127.0.0.1  netmask 255.0.0.0\n"
       "tun0: flags=4305<UP,POINTOPOINT,RUNNING,NOARP,MULTICAST>  mtu 1280\n"
       "        inet 100.101.102.103  netmask 255.255.255.255  destination 100.101.102.104\n",
       {"192.168.1.20", "100.101.102.103"}},
      {"BusyBox ifconfig",
       "eth0      Link encap:Ethernet  HWaddr 02:42:AC:11:00:02\n"
       "          inet addr:172.17.0.2  Bcast:172.17.255.255  Mask:255.255.0.0\n"
       "ppp0      Link encap:Point-to-Point Protocol\n"
       "          inet addr:10.64.64.64  P-t-P:10.64.64.65  Mask:255.255.255.255\n"
       "lo        Link encap:Local Loopback\n"
       "          inet addr:127.0.0.1  Mask:255.0.0.0\n",
       {"172.17.0.2", "10.64.64.64"}},
      {"ip addr",
       "1: lo: <LOOPBACK,UP,LOWER_UP> mtu 65536 qdisc noqueue state UNKNOWN group default qlen 1000\n"
       "    inet 127.0.0.1/8 scope host lo\n"
       "2: enp3s0: <BROADCAST,MULTICAST,UP,LOWER_UP> mtu 1500 qdisc fq_codel state UP group default qlen 1000\n"
       "    inet 192.168.178.31/24 brd 192.168.178.255 scope global dynamic noprefixroute enp3s0\n"
       "    inet 169.254.10.2/16 brd 169.254.255.255 scope link enp3s0\n"
       "3: wg0: <POINTOPOINT,NOARP,UP,LOWER_UP> mtu 1420\n"
       "    inet 10.8.0.2 peer 10.8.0.1/32 scope global wg0\n",
       {"192.168.178.31", "10.8.0.2"}},
      {"BSD ifconfig with a peer arrow",
       "en0: flags=8863<UP,BROADCAST,SMART,RUNNING,SIMPLEX,MULTICAST> mtu 1500\n"
       "\tinet 192.168.0.14 netmask 0xffffff00 broadcast 192.168.0.255\n"
       "utun3: flags=8051<UP,POINTOPOINT,RUNNING,MULTICAST> mtu 1380\n"
       "\tinet 100.90.1.2 --> 100.90.1.2 netmask 0xffffffff\n",
       {"192.168.0.14", "100.90.1.2"}},
      {"unspecified, duplicates and junk",
       "inet 0.0.0.0\ninet 10.0.0.5\ninet 10.0.0.5/8\ninet 10.0.0.256\ninet 010.0.0.1\ninet 10.0.0\n"
       "inet 10.0.0.1.2\ninet host\n    inet6 ::1/128 scope host\n",
       {"10.0.0.5"}},
      {"nothing", "", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parseHostReportedIPv4s(c.output), c.addresses) << c.name;
}

TEST(HostAddresses, a_long_listing_keeps_the_first_sixteen) {
  std::string output;
  Addresses first;
  for (int i = 1; i <= 40; ++i) {
    output += "    inet 10.1.0." + std::to_string(i) + "/16 scope global eth" + std::to_string(i) + "\n";
    if (i <= 16) first.push_back("10.1.0." + std::to_string(i));
  }
  EXPECT_EQ(parseHostReportedIPv4s(output), first);
}

}  // namespace
}  // namespace vessa
