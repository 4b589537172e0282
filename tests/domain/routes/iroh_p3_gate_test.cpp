#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "domain/routes/iroh_p3_gate.h"

namespace vessa {
namespace {

TEST(IrohP3GateTest, the_platform_list_names_the_platforms_with_the_route_whatever_the_case) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"linux", true}, {"Linux", true}, {"LINUX", true}, {"macos", true}, {"web", true},
      {"windows", false}, {"", false}, {"linu", false}, {" linux", false},
  };
  for (const auto& [platform, enabled] : cases) EXPECT_EQ(irohP3EnabledFor(platform), enabled) << platform;
}

TEST(IrohP3GateTest, only_a_false_iroh_p3_attribute_closes_the_account_gate) {
  struct Case {
    const char* name;
    std::optional<Json> metadata;  // none: nobody signed in
    bool enabled;
  };
  const std::vector<Case> cases = {
      {"no user", std::nullopt, false},
      {"no key", Json::object(), true},
      {"other keys only", Json{{"provider", "email"}}, true},
      {"boolean false", Json{{"iroh_p3", false}}, false},
      {"text false", Json{{"iroh_p3", "false"}}, false},
      {"boolean true", Json{{"iroh_p3", true}}, true},
      {"text False", Json{{"iroh_p3", "False"}}, true},
      {"number 0", Json{{"iroh_p3", 0}}, true},
      {"other text", Json{{"iroh_p3", "off"}}, true},
      {"null", Json{{"iroh_p3", nullptr}}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(irohP3AccountEnabledFrom(c.metadata ? &*c.metadata : nullptr), c.enabled) << c.name;
  }
}

}  // namespace
}  // namespace vessa
