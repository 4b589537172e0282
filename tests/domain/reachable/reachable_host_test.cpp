#include "domain/reachable/reachable_host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/errors.h"

namespace vessa {
namespace {

TEST(NormalizeReachableHost, gives_one_spelling_per_host_and_refuses_what_is_not_one) {
  struct Case {
    const char* text;
    const char* normalized;  // null: refused
  };
  const std::vector<Case> cases = {
      {" 2001:DB9:0:0::0001 ", "2001:db9::1"},
      {"[2001:db9::1]", "2001:db9::1"},
      {"::ffff:10.0.0.5", "::ffff:10.0.0.5"},
      {"10.0.0.5\n", "10.0.0.5"},
      {"Studio.Example.NET.", "studio.example.net"},
      {"localhost", "localhost"},
      {"", nullptr},
      {"   ", nullptr},
      {"fe80::1%eth0", nullptr},
      {"2001:db9::1:22:", nullptr},
      {"10.0.0.5:22", nullptr},
      {"010.0.0.5", nullptr},
      {"10.0.0", nullptr},
      {"999.1.1.1", nullptr},
      {"under_score.example", nullptr},
      {"-dash.example", nullptr},
      {"a..b", nullptr},
      {"[2001:db9::1", nullptr},
  };
  for (const auto& c : cases) {
    if (c.normalized != nullptr) {
      EXPECT_EQ(normalizeReachableHost(c.text), c.normalized) << '"' << c.text << '"';
    } else {
      EXPECT_THROW(normalizeReachableHost(c.text), ArgumentError) << '"' << c.text << '"';
    }
  }
  EXPECT_NO_THROW(normalizeReachableHost(std::string(63, 'a') + ".example"));
  EXPECT_THROW(normalizeReachableHost(std::string(64, 'a') + ".example"), ArgumentError) << "a label past 63 bytes";
}

}  // namespace
}  // namespace vessa
