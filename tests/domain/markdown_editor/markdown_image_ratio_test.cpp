/*
 * Checks which alt texts are read as an image ratio: a positive, finite decimal that fills the
 * whole text apart from blanks around it.
 */
#include "domain/markdown_editor/markdown_image_ratio.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace vessa {
namespace {

TEST(MarkdownImageRatio, reads_only_a_positive_finite_decimal_number) {
  struct Case {
    const char* alt;
    std::optional<double> ratio;
  };
  // 1e400 is too large for a double and 1e-400 too small, so neither gives a positive finite
  // value. The literal with the no-break space is split in two because a hex escape would
  // otherwise take the following 0 as another digit.
  const std::vector<Case> cases = {
      {"0.5", 0.5}, {"1", 1.0},           {".25", 0.25},          {"2.0", 2.0},          {"0", std::nullopt},
      {"-1", std::nullopt}, {"NaN", std::nullopt}, {"inf", std::nullopt}, {"1e-1", 0.1},
      {"half", std::nullopt}, {"0.5 wide", std::nullopt}, {".", std::nullopt}, {"", std::nullopt},
      {"1.2.3", std::nullopt},
      {"Infinity", std::nullopt}, {"-Infinity", std::nullopt}, {"+0.5", 0.5}, {"-0.5", std::nullopt},
      {" 0.5 ", 0.5}, {"\xc2\xa0" "0.75\t", 0.75}, {"5E-1", 0.5}, {"1.", 1.0}, {"+.5e+0", 0.5},
      {"1e", std::nullopt}, {"e1", std::nullopt}, {"1e400", std::nullopt}, {"1e-400", std::nullopt},
      {"0x1p-1", std::nullopt}, {"--1", std::nullopt}, {"0.5.", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto parsed = parseLegacyImageRatio(c.alt);
    // Stops at a mismatch, so the dereference of the expected ratio below is reached only when it
    // holds a value.
    ASSERT_EQ(parsed.has_value(), c.ratio.has_value()) << c.alt;
    if (parsed) {
      EXPECT_DOUBLE_EQ(parsed->ratio, *c.ratio) << c.alt;
    }
  }
}

}  // namespace
}  // namespace vessa
