#include "domain/virtual_display/screen_access_defaults.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vessa {
namespace {

TEST(ScreenAccessDefaultsTest, only_flags_under_text_keys_of_an_object_are_kept) {
  struct Case {
    const char* name;
    std::optional<std::string> text;
    std::map<std::string, bool> expected;
  };
  const std::vector<Case> cases = {
      {"flags", R"({"local":true,"inst-b":false})", {{"local", true}, {"inst-b", false}}},
      {"other values dropped", R"({"a":true,"b":1,"c":"true","d":null})", {{"a", true}}},
      {"a list", R"([true])", {}},
      {"not JSON", "{", {}},
      {"empty", "", {}},
      {"none", std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decodeScreenAccessDefaults(c.text), c.expected);
  }
}

}  // namespace
}  // namespace vessa
