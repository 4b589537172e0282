/*
 * Pins where a small meta label goes relative to a text body: on the last line when there is room,
 * otherwise below. The last visible line is measured from a Pango layout, the slot is worked out
 * from paragraph geometry, and the arrangement turns that slot, or its absence, into a position
 * and total size. Just the first step needs real fonts; the others run on plain numbers.
 */
#include "state/chat_bubbles/trailing_meta_layout.h"

#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <memory>

#include "state/kit/kit_paint.h"
#include "support/pinned_fonts.h"

namespace vessa {
namespace {

// Drops the reference owned by the smart pointer, so a layout is released even when an assertion
// ends the test early.
struct LayoutDeleter {
  void operator()(PangoLayout* layout) const { g_object_unref(layout); }
};
using LayoutPtr = std::unique_ptr<PangoLayout, LayoutDeleter>;

class TrailingMetaSlotTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(test::pinTestFonts()); }

  LayoutPtr layout(const char* text, int widthPixels) {
    LayoutPtr made(pango_cairo_create_layout(scratch_.cr));
    auto* font = pango_font_description_from_string("DejaVu Sans 10");
    pango_layout_set_font_description(made.get(), font);
    pango_font_description_free(font);
    pango_layout_set_width(made.get(), widthPixels * PANGO_SCALE);
    pango_layout_set_wrap(made.get(), PANGO_WRAP_WORD);
    pango_layout_set_text(made.get(), text, -1);
    return made;
  }

  ScratchContext scratch_;
};

TEST_F(TrailingMetaSlotTest, the_last_line_is_that_of_the_last_visible_character) {
  auto oneLine = layout("hi", 300);
  // Trailing newlines, spaces and tabs must not push the bounds down, so both layouts have to give
  // equal results.
  auto blanks = layout("hi\n\n  \t\n", 300);
  auto one = lastLineBounds(oneLine.get());
  auto trailing = lastLineBounds(blanks.get());
  ASSERT_TRUE(one && trailing);
  EXPECT_EQ(*one, *trailing);
  EXPECT_EQ(one->top, 0);
  EXPECT_GT(one->right, 5);
  EXPECT_LT(one->right, 30);

  // The last four units reach back onto the wider line above; only the
  // lowest line's boxes count.
  auto wrapped = layout("a fairly long first line\nx", 300);
  ASSERT_GT(pango_layout_get_line_count(wrapped.get()), 1);
  auto last = lastLineBounds(wrapped.get());
  ASSERT_TRUE(last);
  PangoRectangle logical;
  pango_layout_get_pixel_extents(wrapped.get(), nullptr, &logical);
  // One pixel of tolerance absorbs the rounding of the extents to whole pixels.
  EXPECT_NEAR(last->bottom, logical.height, 1);
  EXPECT_GT(last->top, 0);
  // Stays under 15 px, the width of the lone "x"; a larger value would mean that the long first
  // line was counted.
  EXPECT_LT(last->right, 15);

  // The temporary layout lives until the end of the full expression, so the raw pointer is valid
  // during the call.
  EXPECT_FALSE(lastLineBounds(layout(" \n\t", 300).get()));
  EXPECT_FALSE(lastLineBounds(layout("", 300).get()));
}

// The line bounds are relative to the paragraph, not the body, and start at its left edge.
TrailingMetaParagraph paragraph(double x, double y, double width, double height, double lineRight,
                                double lineTop, double lineBottom) {
  return {{x, y}, {width, height}, true, true, TextLineBounds{0, lineTop, lineRight, lineBottom}};
}

TEST_F(TrailingMetaSlotTest, the_slot_is_on_the_last_line_only_when_it_fits_beside_it) {
  const MetaSize meta{40, 14};
  const MetaSize body{200, 60};
  auto last = paragraph(0, 40, 200, 20, 100, 0, 20);
  struct Case {
    const char* name;
    std::vector<TrailingMetaParagraph> paragraphs;
    double reserve;
    std::optional<MetaPoint> slot;
  };
  // Each variant spoils one condition of a paragraph that otherwise gets the slot.
  auto rightToLeft = last;
  rightToLeft.leftToRight = false;
  auto notLaidOut = last;
  notLaidOut.laidOut = false;
  auto blank = last;
  blank.lastLine.reset();
  // The slot is x = 200 - 40 = 160 and y = 40 + (20 - 14) / 2 = 43. A reserve of 53 makes 93
  // against 92 free and still fits; 54 makes 94 and does not. A line reaching 160 leaves 200 - 160
  // - 8 = 32, too little for 40. Paragraphs ending 24 px above the body's end qualify, at 30 px
  // they do not. A bottom of 40 + 21 = 61 exceeds the body's 60.
  const Case cases[] = {
      {"fits: right-aligned, centred on the line", {last}, 0, MetaPoint{160, 43}},
      // Free width 200 - 100 - 8 = 92: 40 + 52 still fits (one px slack), 53 does not.
      {"reserve within the free width", {last}, 53, MetaPoint{160, 43}},
      {"reserve past the free width", {last}, 54, std::nullopt},
      {"line nearly full", {paragraph(0, 40, 200, 20, 160, 0, 20)}, 0, std::nullopt},
      {"no paragraphs", {}, 0, std::nullopt},
      {"right to left", {rightToLeft}, 0, std::nullopt},
      {"not laid out", {notLaidOut}, 0, std::nullopt},
      {"only blanks", {blank}, 0, std::nullopt},
      {"more than 24 px below the paragraph", {paragraph(0, 10, 200, 20, 100, 0, 20)}, 0, std::nullopt},
      {"24 px below is still the end", {paragraph(0, 16, 200, 20, 100, 0, 20)}, 0, MetaPoint{160, 19}},
      {"last line outside the body", {paragraph(0, 40, 200, 20, 100, 0, 21)}, 0, std::nullopt},
      {"another paragraph beside the line", {paragraph(150, 40, 50, 20, 40, 0, 20), last}, 0, std::nullopt},
      {"another paragraph above the line", {paragraph(0, 0, 200, 40, 190, 20, 40), last}, 0, MetaPoint{160, 43}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(trailingMetaSlot(body, row.paragraphs, meta, row.reserve), row.slot);
  }
}

TEST_F(TrailingMetaSlotTest, the_meta_goes_below_when_disabled_or_without_a_slot) {
  const MetaSize body{120, 40};
  const MetaSize meta{50, 14};
  const MetaPoint slot{70, 23};
  struct Case {
    bool enabled;
    std::optional<MetaPoint> slot;
    MetaSize metaSize;
    TrailingMetaArrangement expect;
  };
  // Below the body, the meta is right-aligned after a 2 px gap: x = 120 - 50 = 70, y = 40 + 2 =
  // 42, and the total height is 42 + 14 = 56. In the slot, the body's size is unchanged.
  const Case cases[] = {
      {true, slot, meta, {slot, {120, 40}, true}},
      {false, slot, meta, {{70, 42}, {120, 56}, false}},
      {true, std::nullopt, meta, {{70, 42}, {120, 56}, false}},
      // A meta wider than the body widens the layout and sits at its left.
      {true, std::nullopt, {150, 14}, {{0, 42}, {150, 56}, false}},
      // An empty meta never takes the slot.
      {true, slot, {0, 0}, {{120, 42}, {120, 42}, false}},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(arrangeTrailingMeta(body, row.metaSize, row.enabled, row.slot), row.expect);
  }
  // Side by side the widths add up with the 8 px gap, where 72 is 40 + 32, plus 2 px extra.
  // Stacked, the wider part decides: 72 over 20, and for the minimum 40 over 20.
  EXPECT_EQ(trailingMetaMaxIntrinsicWidth(20, 40, 32, true), 20 + 8 + 72 + 2);
  EXPECT_EQ(trailingMetaMaxIntrinsicWidth(20, 40, 32, false), 72);
  EXPECT_EQ(trailingMetaMinIntrinsicWidth(20, 40), 40);
}

}  // namespace
}  // namespace vessa
