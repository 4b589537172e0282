/*
 * Checks how a relay base URL is accepted, normalized and chosen from the environment. The first
 * test passes literal URLs to checkedRelayBaseUrl; the second sets process-wide variables, so it
 * clears them before and after its own steps.
 */
#include "config/backend_client/relay_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/errors.h"

namespace vessa {
namespace {

TEST(RelaySettings, takes_https_anywhere_and_plain_http_only_on_this_computer) {
  struct Case {
    std::string url;
    std::string expected;
  };
  const std::vector<Case> accepted = {
      {"https://relay.example.com", "https://relay.example.com"},
      {"https://relay.example.com/", "https://relay.example.com"},
      {"http://127.0.0.1:54321", "http://127.0.0.1:54321"},
      {"http://localhost:8080/", "http://localhost:8080"},
      {"http://[::1]:9000", "http://[::1]:9000"},
  };
  for (const Case& test : accepted) EXPECT_EQ(checkedRelayBaseUrl(test.url), test.expected) << test.url;
  for (const std::string url : {"http://relay.example.com", "http://192.168.1.5:54321", "ftp://127.0.0.1", "relay",
                                "", "https://"}) {
    EXPECT_THROW(checkedRelayBaseUrl(url), ArgumentError) << url;
  }
}

TEST(RelaySettings, defaults_to_the_backend_and_follows_its_own_setting) {
  ::unsetenv("VESSA_RELAY_URL");
  ::setenv("VESSA_BACKEND_URL", "http://127.0.0.1:40000/", 1);
  EXPECT_EQ(relayBaseUrlFromEnvironment(), "http://127.0.0.1:40000");
  ::setenv("VESSA_RELAY_URL", "https://relay.example.com", 1);
  EXPECT_EQ(relayBaseUrlFromEnvironment(), "https://relay.example.com");
  ::setenv("VESSA_RELAY_URL", "http://relay.example.com", 1);
  // A bad relay setting throws instead of falling back to the backend URL, which is still set
  // here.
  EXPECT_THROW(relayBaseUrlFromEnvironment(), ArgumentError);
  ::unsetenv("VESSA_RELAY_URL");
  ::unsetenv("VESSA_BACKEND_URL");
}

}  // namespace
}  // namespace vessa
