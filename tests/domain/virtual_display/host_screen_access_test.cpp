#include "domain/virtual_display/host_screen_access.h"

#include <gtest/gtest.h>

#include <regex>

namespace vessa {
namespace {

TEST(SessionToken, is_a_fresh_lower_case_uuid_v4_each_time) {
  const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  const std::string first = generateSessionToken();
  const std::string second = generateSessionToken();
  EXPECT_TRUE(std::regex_match(first, form)) << first;
  EXPECT_TRUE(std::regex_match(second, form)) << second;
  EXPECT_NE(first, second);
}

}  // namespace
}  // namespace vessa
