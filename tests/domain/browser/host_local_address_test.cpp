#include "domain/browser/host_local_address.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vessa {
namespace {

TEST(HostLocalAddress, loopback_and_link_local_hosts_are_the_hosts_own) {
  const std::vector<std::string> local = {
      "http://localhost:3000/",       "https://LOCALHOST",          "http://app.localhost:8080/x",
      "http://127.0.0.1:8000",        "http://127.42.0.9/",         "http://127.1/",
      "http://2130706433/",           "http://0x7f000001/",         "http://0.0.0.0:5173",
      "http://[::1]:8080/",           "http://[::ffff:127.0.0.1]/", "http://169.254.169.254/latest",
      "http://[fe80::1%25eth0]:80/",  "http://user:pw@127.0.0.1/",  "http://localhost./",
  };
  for (const auto& address : local) EXPECT_TRUE(isHostLocalWebAddress(address)) << address;
  const std::vector<std::string> remote = {
      "https://example.org/",          "http://10.0.0.5:8080/",       "http://192.168.1.2/",
      "https://localhost.example.org", "http://[2001:db8::1]/",       "https://127.0.0.1.example.org/",
      "https://example.org/?next=http://127.0.0.1/", "https://deadbeef.example/", "not a url",
  };
  for (const auto& address : remote) EXPECT_FALSE(isHostLocalWebAddress(address)) << address;
}

TEST(HostLocalUrl, only_loopback_names_as_written_are_host_local) {
  const std::pair<const char*, bool> cases[] = {
      {"http://localhost:3000/", true},     {"https://LOCALHOST/", true},   {"http://127.0.0.1:8000", true},
      {"http://127.255.1.200/", true},      {"http://[::1]:8080/", true},   {"http://0.0.0.0:5173", true},
      {"http://localhost./", false},        {"http://127.0.0.1.2/", false}, {"http://128.0.0.1/", false},
      {"http://127.0.0.1000/", false},      {"http://127.1/", false},       {"http://app.localhost/", false},
      {"ws://localhost:3000/", false},      {"file:///tmp/x", false},       {"https://example.org/", false},
      {"localhost:3000", false},            {"not a url", false},
  };
  for (const auto& [uri, local] : cases) EXPECT_EQ(isHostLocalUrl(uri), local) << uri;
}

TEST(HostLocalUrl, the_tunnel_target_takes_the_loopback_of_the_family_and_the_effective_port) {
  const std::pair<const char*, std::optional<HostLocalTarget>> cases[] = {
      {"https://localhost/app", HostLocalTarget{"127.0.0.1", 443}},
      {"http://localhost/", HostLocalTarget{"127.0.0.1", 80}},
      {"http://127.0.0.5:5173/x?y", HostLocalTarget{"127.0.0.1", 5173}},
      {"http://[::1]:3000/", HostLocalTarget{"::1", 3000}},
      {"http://0.0.0.0:8080/", HostLocalTarget{"127.0.0.1", 8080}},
      {"http://localhost./", std::nullopt},
      {"https://example.org/", std::nullopt},
  };
  for (const auto& [uri, target] : cases) EXPECT_EQ(hostLocalTarget(uri), target) << uri;
}

TEST(HostLocalUrl, rewriting_to_the_local_proxy_moves_the_port_and_other_loopbacks_to_127_0_0_1) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://localhost:3000/app?q=1#top", "http://localhost:41000/app?q=1#top"},
      {"http://127.0.0.1:8000/", "http://127.0.0.1:41000/"},
      {"http://127.0.0.2:8000/x", "http://127.0.0.1:41000/x"},
      {"https://[::1]/a%20b", "https://127.0.0.1:41000/a%20b"},
      {"http://0.0.0.0:5173", "http://127.0.0.1:41000"},
  };
  for (const auto& [uri, rewritten] : cases) EXPECT_EQ(rewriteToLocalProxy(uri, 41000), rewritten) << uri;
}

}  // namespace
}  // namespace vessa
