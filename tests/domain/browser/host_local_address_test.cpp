#include "domain/browser/host_local_address.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vessa
