/*
 * Stored text columns are turned into a source preference, aspect names are parsed and labelled,
 * and a viewport is turned into the size of a virtual display. Text that is not recognised falls
 * back to a mirror or to threeTwo instead of failing, and sizes come out as whole points of at
 * least one.
 */
#include "domain/virtual_display/vd_source_preference.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

using enum VdVirtualAspect;

// The display id 3 passes through in every mode. An app with an empty bundle id becomes a mirror,
// but the empty string itself is kept and not turned into nullopt. Aspect names are
// case-sensitive, so "SixteenNine" reads as threeTwo.
TEST(VdSourcePreference, stored_columns_read_as_virtual_an_app_with_an_id_or_else_a_mirror) {
  struct Case {
    const char* mode;
    std::optional<std::string> bundleId;
    std::optional<std::string_view> aspect;
    VdSourcePreference expected;
  };
  const Case cases[] = {
      {"virtual", std::nullopt, "sixteenNine", {"virtual", 3, std::nullopt, sixteenNine}},
      {"app", "org.editor", "fourThree", {"app", 3, "org.editor", fourThree}},
      {"app", "", "sixteenTen", {"mirror", 3, "", sixteenTen}},
      {"app", std::nullopt, "fullScreen", {"mirror", 3, std::nullopt, fullScreen}},
      {"mirror", std::nullopt, "threeTwo", {"mirror", 3, std::nullopt, threeTwo}},
      {"somethingNew", std::nullopt, "", {"mirror", 3, std::nullopt, threeTwo}},
      {"virtual", std::nullopt, "twentyOneNine", {"virtual", 3, std::nullopt, threeTwo}},
      {"virtual", std::nullopt, "SixteenNine", {"virtual", 3, std::nullopt, threeTwo}},
      {"virtual", std::nullopt, std::nullopt, {"virtual", 3, std::nullopt, threeTwo}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + std::string(c.aspect.value_or("<none>")));
    EXPECT_EQ(vdSourcePreferenceOf(c.mode, 3, c.bundleId, c.aspect), c.expected);
  }
}

TEST(VdVirtualAspect, every_name_reads_back_and_the_labels_are_the_pickers) {
  struct Case {
    VdVirtualAspect aspect;
    const char* label;
  };
  const Case cases[] = {{threeTwo, "3:2"}, {sixteenNine, "16:9"}, {sixteenTen, "16:10"}, {fourThree, "4:3"}};
  for (const auto& c : cases) {
    EXPECT_EQ(vdVirtualAspectLabel(c.aspect), c.label);
    EXPECT_EQ(parseVdVirtualAspect(vdVirtualAspectName(c.aspect)), c.aspect);
  }
  // Checked apart from the table because this test states no label for fullScreen, just that its
  // name survives the round trip.
  EXPECT_EQ(parseVdVirtualAspect(vdVirtualAspectName(fullScreen)), fullScreen);
}

// A 2560 x 1440 viewport halves to 1280 x 720, and 16:10 at height 720 gives 1152. A 1000 x 1000
// one halves to 500 x 500, and 3:2 at width 500 gives 333. Full screen keeps the halved viewport,
// where 589.5 rounds to 590.
TEST(VdVirtualAspect, a_virtual_display_fills_the_viewport_at_half_its_pixels_in_the_aspects_shape) {
  struct Case {
    const char* name;
    VdVirtualAspect aspect;
    std::optional<std::pair<double, double>> viewport;
    VdSize expected;
  };
  // Also the expected size for fullScreen without a viewport, which has no shape of its own to
  // fall back on.
  const VdSize threeTwoDefault = vdVirtualAspectDefaultSize(threeTwo);
  const Case cases[] = {
      {"wider view than 16:10", sixteenTen, std::pair{2560.0, 1440.0}, {1152, 720}},
      {"taller view than 3:2", threeTwo, std::pair{1000.0, 1000.0}, {500, 333}},
      {"full screen on a phone", fullScreen, std::pair{1179.0, 2556.0}, {590, 1278}},
      {"no viewport yet", sixteenNine, std::nullopt, vdVirtualAspectDefaultSize(sixteenNine)},
      {"full screen before a viewport", fullScreen, std::nullopt, threeTwoDefault},
      {"a sliver is still one point", threeTwo, std::pair{1.0, 4000.0}, {1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(vdVirtualDimensions(c.aspect, c.viewport), c.expected);
  }
  // Cross-multiplying compares the ratio without a division: 3:2 means twice the width equals
  // three times the height.
  EXPECT_EQ(threeTwoDefault.w * 2, threeTwoDefault.h * 3) << "the default size has the shape it names";
}

}  // namespace
}  // namespace vessa
