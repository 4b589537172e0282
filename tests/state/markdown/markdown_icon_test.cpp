/*
 * Paints icons on a small clear surface and compares the rows and the number of pixels they cover.
 * inkOf runs a paint callback and reduces the result to an Ink, so the tests can compare position
 * and fill without stored images. One test compares paintMarkdownIcon with the bare glyph, the
 * other the two states of a task checkbox.
 */
#include "state/markdown/markdown_icon.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "support/pinned_fonts.h"

namespace vessa {
namespace {

// The ink of what `paint` draws on a clear 40 by 40 surface: its rows and
// how many pixels it covers.
struct Ink {
  // Stays -1 when nothing is drawn.
  int top = -1;
  int bottom = -1;
  int pixels = 0;
};

template <class Paint>
Ink inkOf(Paint paint) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 40);
  cairo_t* cr = cairo_create(surface);
  paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  Ink ink;
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  for (int y = 0; y < 40; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
    for (int x = 0; x < 40; ++x) {
      // Alpha is the top byte of a pixel. Less than half opaque doesn't count, so smoothed edges
      // don't shift the rows.
      if ((row[x] >> 24) < 128) continue;
      // Rows are scanned downwards, so the first inked row sets the top once and the bottom keeps
      // moving.
      if (ink.top < 0) ink.top = y;
      ink.bottom = y;
      ++ink.pixels;
    }
  }
  cairo_surface_destroy(surface);
  return ink;
}

class MarkdownIconTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(test::pinTestFonts()); }
};

TEST_F(MarkdownIconTest, the_icon_is_painted_two_pixels_below_its_centred_glyph) {
  const MarkdownIconStyle style{KitIcon::checkBox, 20, 0xFF000000, 1};
  const Ink placed = inkOf([&](cairo_t* cr) { paintMarkdownIcon(cr, style, 10, 10); });
  // The reference centres the glyph by hand in the same 20 by 20 box at (10, 10), without the
  // shift.
  const Ink glyph = inkOf([&](cairo_t* cr) {
    const KitText text = KitText::icon(cr, KitIcon::checkBox, 20);
    text.paint(cr, 10 + (20 - text.width()) / 2, 10 + (20 - text.height()) / 2, 0xFF000000);
  });
  ASSERT_GT(placed.pixels, 0);
  EXPECT_EQ(placed.top, glyph.top + 2);
  EXPECT_EQ(placed.bottom, glyph.bottom + 2);
}

TEST_F(MarkdownIconTest, a_checked_task_is_a_filled_box_and_an_open_one_an_empty_outline) {
  struct Case {
    bool checked;
    KitIcon icon;
    double fill;
  };
  for (const auto& c : {Case{true, KitIcon::checkBox, 1}, Case{false, KitIcon::checkBoxOutlineBlank, 0}}) {
    const auto icon = taskCheckboxIcon(c.checked, 18, 0xFF336699);
    EXPECT_EQ(icon, (MarkdownIconStyle{c.icon, 18, 0xFF336699, c.fill})) << c.checked;
  }
  auto ink = [](bool checked) {
    // A 24 box at (8, 8) leaves 8 clear on each side of the 40 surface, so no ink is cut off.
    return inkOf([&](cairo_t* cr) { paintMarkdownIcon(cr, taskCheckboxIcon(checked, 24, 0xFF000000), 8, 8); });
  };
  const Ink checked = ink(true);
  const Ink open = ink(false);
  ASSERT_GT(open.pixels, 0) << "the outline is drawn";
  EXPECT_GT(checked.pixels, 2 * open.pixels) << "the checked box is filled";
}

}  // namespace
}  // namespace vessa
