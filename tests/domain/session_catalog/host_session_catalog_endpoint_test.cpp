/*
 * Checks that the catalog endpoint's JSON text is read strictly and written in a form its own
 * reader accepts. Unfit text gives no value instead of an error.
 */
#include "domain/session_catalog/host_session_catalog_endpoint.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

TEST(HostSessionCatalogEndpoint, accepts_only_a_version_one_port_and_long_token) {
  const std::string token32(32, 't');
  const std::string token31(31, 't');
  // Ports 1 and 65535 are the accepted ends of the range. 8080.0 is refused although its value is
  // whole, so the port must be written as an integer. The numeric token has 35 digits, long enough
  // as text, and fails only because it is not a string.
  const std::vector<std::pair<std::string, bool>> cases = {
      {R"({"v":1,"port":65535,"token":")" + token32 + R"("})", true},
      {R"({"v":1,"port":1,"token":")" + token32 + R"("})", true},
      {R"({"v":2,"port":8080,"token":")" + token32 + R"("})", false},
      {R"({"v":1,"port":0,"token":")" + token32 + R"("})", false},
      {R"({"v":1,"port":65536,"token":")" + token32 + R"("})", false},
      {R"({"v":1,"port":8080.5,"token":")" + token32 + R"("})", false},
      {R"({"v":1,"port":8080.0,"token":")" + token32 + R"("})", false},
      {R"({"v":1,"port":"8080","token":")" + token32 + R"("})", false},
      {R"({"v":1,"port":8080,"token":")" + token31 + R"("})", false},
      {R"({"v":1,"port":8080,"token":12345678901234567890123456789012345})", false},
      {R"({"port":8080,"token":")" + token32 + R"("})", false},
      {"", false},
      {"[]", false},
  };
  for (const auto& [text, accepted] : cases) {
    EXPECT_EQ(HostSessionCatalogEndpoint::tryParse(text).has_value(), accepted) << text;
  }
}

TEST(HostSessionCatalogEndpoint, writes_what_it_reads) {
  const HostSessionCatalogEndpoint endpoint{.port = 40123, .token = std::string(44, 'k')};
  const std::string text = toJsonText(endpoint.toJson());
  // Compares literal text, so the key order is fixed as well as the values.
  EXPECT_EQ(text, R"({"v":1,"port":40123,"token":")" + std::string(44, 'k') + R"("})");
  EXPECT_EQ(HostSessionCatalogEndpoint::tryParse(text), endpoint);
}

}  // namespace
}  // namespace vessa
