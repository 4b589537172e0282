/*
 * Checks which vendor addresses are accepted and how environment variables replace the default
 * ones. The environment belongs to the whole process, so the fixture's list of names is used to
 * clear it both before the defaults are read and after the test.
 */
#include "config/agent_control/vendor_endpoints.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/base/errors.h"

namespace vessa {
namespace {

TEST(VendorEndpoints, takes_only_https_urls_because_the_requests_carry_credentials) {
  // The trailing slash is dropped, so a path such as "/api/anthropic" can be appended without
  // doubling it; a path within the base is kept.
  EXPECT_EQ(checkedVendorBaseUrl("https://127.0.0.1:4433/"), "https://127.0.0.1:4433");
  EXPECT_EQ(checkedVendorBaseUrl("https://proxy.example.com/anthropic"), "https://proxy.example.com/anthropic");
  // Covers other schemes, no scheme, no text and a scheme without a host.
  for (const std::string url : {"http://127.0.0.1:4433", "ftp://proxy.example.com", "proxy.example.com", "",
                                "https://"}) {
    EXPECT_THROW(checkedVendorBaseUrl(url), ArgumentError) << url;
  }
}

class VendorEndpointsEnvironmentTest : public ::testing::Test {
 protected:
  // Runs after a failed test too, so its settings do not leak into later tests of the process.
  void TearDown() override {
    for (const char* name : kNames) ::unsetenv(name);
  }
  // Both clearing loops go by this list, so a setting that a test uses has to be named here.
  static constexpr const char* kNames[] = {"VESSA_ANTHROPIC_API_URL", "VESSA_CHATGPT_URL", "VESSA_OPENAI_API_URL",
                                           "VESSA_ZAI_API_URL", "VESSA_DEEPSEEK_API_URL",
                                           "VESSA_DEEPSEEK_KEY_PAGE_URL", "VESSA_ZAI_KEY_PAGE_URL"};
};

TEST_F(VendorEndpointsEnvironmentTest, each_setting_moves_its_vendor_for_both_models_and_usage) {
  // Whoever runs the tests may have set these, and then the values read next would not be the
  // defaults.
  for (const char* name : kNames) ::unsetenv(name);
  const VendorEndpoints defaults = vendorEndpointsFromEnvironment();
  EXPECT_EQ(defaults.usage.claudeApiBase, "https://api.anthropic.com");
  EXPECT_EQ(defaults.models.zaiAnthropicBase, defaults.usage.zaiApiBase + "/api/anthropic");

  ::setenv("VESSA_ANTHROPIC_API_URL", "https://127.0.0.1:4433/", 1);
  ::setenv("VESSA_ZAI_API_URL", "https://127.0.0.1:4434", 1);
  ::setenv("VESSA_DEEPSEEK_API_URL", "http://127.0.0.1:4435", 1);
  ::setenv("VESSA_ZAI_KEY_PAGE_URL", "https://127.0.0.1:4436/keys", 1);
  ::setenv("VESSA_DEEPSEEK_KEY_PAGE_URL", "javascript:alert(1)", 1);
  // The variables are read on each call, so this result has the changes while defaults keeps the
  // earlier values.
  const VendorEndpoints moved = vendorEndpointsFromEnvironment();
  EXPECT_EQ(moved.models.claudeApiBase, "https://127.0.0.1:4433");
  EXPECT_EQ(moved.usage.claudeApiBase, "https://127.0.0.1:4433");
  EXPECT_EQ(moved.usage.zaiApiBase, "https://127.0.0.1:4434");
  EXPECT_EQ(moved.models.zaiAnthropicBase, "https://127.0.0.1:4434/api/anthropic");
  EXPECT_EQ(moved.models.deepseekApiBase, defaults.models.deepseekApiBase) << "plain http is refused";
  // Neither the ChatGPT nor the OpenAI variable was set, so moving other vendors must leave this
  // one alone.
  EXPECT_EQ(moved.models.codexApiBase, defaults.models.codexApiBase);
  EXPECT_EQ(moved.keyPages.zai, "https://127.0.0.1:4436/keys");
  EXPECT_EQ(moved.keyPages.deepseek, defaults.keyPages.deepseek) << "only https pages are opened";
}

}  // namespace
}  // namespace vessa
