#include "domain/virtual_display/vd_source_preference.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

TEST(VdSourcePreference, stored_columns_read_as_virtual_an_app_with_an_id_or_else_a_mirror) {
  struct Case {
    const char* mode;
    std::optional<std::string> bundleId;
    std::string aspect;
    VdSourcePreference expected;
  };
  const Case cases[] = {
      {"virtual", std::nullopt, "sixteenNine", {"virtual", 3, std::nullopt, "sixteenNine"}},
      {"app", "org.editor", "threeTwo", {"app", 3, "org.editor", "threeTwo"}},
      {"app", "", "threeTwo", {"mirror", 3, "", "threeTwo"}},
      {"app", std::nullopt, "threeTwo", {"mirror", 3, std::nullopt, "threeTwo"}},
      {"mirror", std::nullopt, "threeTwo", {"mirror", 3, std::nullopt, "threeTwo"}},
      {"somethingNew", std::nullopt, "", {"mirror", 3, std::nullopt, "threeTwo"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    EXPECT_EQ(vdSourcePreferenceOf(c.mode, 3, c.bundleId, c.aspect), c.expected);
  }
}

}  // namespace
}  // namespace vessa
