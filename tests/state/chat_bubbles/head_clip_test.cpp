/*
 * Covers the clipping of tall content to a window without cutting a text line in half. Line bounds
 * are found by probing Pango layouts at a height in box coordinates; the measuring function turns
 * such bounds into a trim, and the fade stops shade the window's end. The measuring tests use
 * plain numbers, and the line tests use real layouts in pinned fonts.
 */
#include "state/chat_bubbles/head_clip.h"

#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <memory>

#include "state/kit/kit_paint.h"
#include "support/pinned_fonts.h"

namespace vessa {
namespace {

TEST(HeadClipMeasureTest, the_window_ends_at_the_top_of_the_line_its_edge_cuts) {
  struct Case {
    const char* name;
    double childHeight;
    std::optional<LineBounds> line;
    HeadClipState shown;
    std::optional<HeadClipState> expected;
  };
  const Case cases[] = {
      {"shorter than the window", 180, std::nullopt, {}, std::nullopt},
      {"taller by half a pixel", 240.5, LineBounds{220, 241}, {}, std::nullopt},
      {"a line straddles the edge", 500, LineBounds{231, 252}, {}, HeadClipState{9, true}},
      {"the edge falls between lines", 500, LineBounds{219, 240}, {}, HeadClipState{0, true}},
      {"no line under the edge", 500, std::nullopt, {}, HeadClipState{0, true}},
      {"one line taller than what would stay", 500, LineBounds{100, 400}, {}, HeadClipState{0, true}},
      {"the same trim within half a pixel", 500, LineBounds{231, 252}, {9.3, true}, std::nullopt},
      {"a trim that moved", 500, LineBounds{230, 252}, {9, true}, HeadClipState{10, true}},
      {"no longer clipped", 200, std::nullopt, {9, true}, HeadClipState{0, false}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(measureHeadClip(row.childHeight, 240, row.line, row.shown), row.expected);
  }
}

TEST(HeadClipMeasureTest, the_fade_covers_the_last_12_px) {
  // The fade starts at (240 - 12) / 240 = 0.95 of the height. With less than 12 px the start is
  // held at 0 instead of going negative.
  EXPECT_EQ(headClipFadeStops(240), (std::array<double, 3>{0, 0.95, 1}));
  EXPECT_EQ(headClipFadeStops(6), (std::array<double, 3>{0, 0, 1})) << "shorter than the fade";
  EXPECT_EQ(headClipFadeStops(0), (std::array<double, 3>{0, 0, 1})) << "no height counts as 1";
}

struct LayoutDeleter {
  void operator()(PangoLayout* layout) const { g_object_unref(layout); }
};
using LayoutPtr = std::unique_ptr<PangoLayout, LayoutDeleter>;

class LineBoundsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(test::pinTestFonts()); }

  LayoutPtr layout(const char* text, int width) {
    LayoutPtr made(pango_cairo_create_layout(scratch_.cr));
    auto* font = pango_font_description_from_string("DejaVu Sans 10");
    pango_layout_set_font_description(made.get(), font);
    pango_font_description_free(font);
    // Pango takes -1 as no wrapping; other widths must be scaled from pixels to Pango units.
    pango_layout_set_width(made.get(), width < 0 ? -1 : width * PANGO_SCALE);
    pango_layout_set_wrap(made.get(), PANGO_WRAP_WORD);
    pango_layout_set_text(made.get(), text, -1);
    return made;
  }
  // Builds the paragraph around a borrowed layout; the LayoutPtr in the test keeps ownership and
  // outlives the lookup.
  static TrailingMetaParagraph paragraph(PangoLayout* layout, MetaPoint origin) {
    int width = 0, height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    TrailingMetaParagraph found;
    found.origin = origin;
    found.size = {double(width), double(height)};
    found.layout = layout;
    return found;
  }
  // The pixel y range of one line of `layout`.
  static LineBounds lineOf(PangoLayout* layout, int index) {
    // The iterator starts on the first line, so index steps reach the wanted one. An index past
    // the end would quietly give the last line.
    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    for (int i = 0; i < index; ++i) pango_layout_iter_next_line(iter);
    int top = 0, bottom = 0;
    pango_layout_iter_get_line_yrange(iter, &top, &bottom);
    pango_layout_iter_free(iter);
    return {double(top) / PANGO_SCALE, double(bottom) / PANGO_SCALE};
  }

  ScratchContext scratch_;
};

TEST_F(LineBoundsTest, a_probe_finds_the_line_under_it_in_box_coordinates) {
  auto text = layout("one two three four five six seven eight nine ten eleven twelve", 200);
  ASSERT_GE(pango_layout_get_line_count(text.get()), 3);
  const auto second = lineOf(text.get(), 1);
  // The paragraph starts 40 px down the box, so the probe is shifted by 40 and the bounds must
  // come back shifted too. A probe at 20 lies above it.
  auto found = lineBoundsAmong({paragraph(text.get(), {0, 40})}, 200, 40 + (second.top + second.bottom) / 2);
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, (LineBounds{second.top + 40, second.bottom + 40}));
  EXPECT_FALSE(lineBoundsAmong({paragraph(text.get(), {0, 40})}, 200, 20)) << "above the text";
}

TEST_F(LineBoundsTest, a_probe_beside_a_short_paragraph_finds_it_through_the_other_probes) {
  // Unwrapped, "ab" spans only its own width, about 15 px.
  auto text = layout("ab", -1);
  const auto line = lineOf(text.get(), 0);
  const double y = (line.top + line.bottom) / 2;
  struct Case {
    double width;
    bool found;
  };
  // 40 px: the middle probe (20) misses and the quarter one (10) lands; at
  // 100 px every probe is beside it.
  for (const auto& row : {Case{20, true}, Case{40, true}, Case{100, false}}) {
    SCOPED_TRACE(row.width);
    EXPECT_EQ(lineBoundsAmong({paragraph(text.get(), {0, 0})}, row.width, y).has_value(), row.found);
  }
  // A wrapped paragraph spans its wrap width, however short its lines.
  auto wrapped = layout("ab", 100);
  // Height y came from the unwrapped layout, but it fits here as well: both hold the same single
  // line in the same font.
  EXPECT_TRUE(lineBoundsAmong({paragraph(wrapped.get(), {0, 0})}, 100, y));
}

TEST_F(LineBoundsTest, a_box_without_width_has_no_lines) {
  auto text = layout("hello", 200);
  // Height 5 would meet the text, so the missing width is what rules the line out.
  EXPECT_FALSE(lineBoundsAmong({paragraph(text.get(), {0, 0})}, 0, 5));
  EXPECT_FALSE(lineBoundsAmong({paragraph(text.get(), {0, 0})}, -10, 5));
}

}  // namespace
}  // namespace vessa
