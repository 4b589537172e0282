/*
 * Checks the kit's cairo painters in two ways: layouts, colours and icon choices are compared as
 * values, and the drawn results are compared with stored golden images. Tests that lay out text
 * use the fixture, which pins the fonts first. Inside the golden callbacks several variants share
 * one image, usually each in its own save and restore pair with a running offset. Those offsets
 * are part of the stored picture, so changing a step or the order of variants changes the golden
 * too.
 */
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "state/kit/action_button_painter.h"
#include "state/kit/bars/app_bar_logo_painter.h"
#include "state/kit/bars/flow3_tab_painter.h"
#include "state/kit/overlays/morphing_chrome_painter.h"
#include "state/kit/pulse/pulse_painter.h"
#include "state/kit/segmented_control_painter.h"
#include "state/kit/selection_chip_painter.h"
#include "state/kit/overlays/snack_bar_painter.h"
#include "support/golden_image.h"
#include "support/pinned_fonts.h"
#include "test_paths.h"

namespace vessa {
namespace {

const std::filesystem::path goldens = VESSA_TESTS_DIR + "/state/kit/goldens";

class KitPainterTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so no layout or golden is judged
  // with other fonts.
  void SetUp() override { ASSERT_TRUE(test::pinTestFonts()); }
  // Built anew on each call from one fixed seed colour, so colours taken from separate calls can
  // be compared with each other.
  static AppTheme theme() { return AppTheme::light(0xFF4682B4); }
};

TEST_F(KitPainterTest, disabled_button_styles_fade_their_base_colour) {
  const auto scheme = theme();
  struct Case {
    ActionStyle style;
    ActionButtonColors disabled;
  };
  const auto& s = scheme.colorScheme;
  // The disabled look follows one pattern: filled styles keep a 0.1 fill and no border, normal and
  // info keep only a 0.15 outline, and bare has neither. The foreground is at 0.35 throughout.
  for (const auto& c : {Case{ActionStyle::primary, {withOpacity(s.primary, 0.1), 0, withOpacity(s.primary, 0.35)}},
                        Case{ActionStyle::destructive, {withOpacity(s.error, 0.1), 0, withOpacity(s.error, 0.35)}},
                        Case{ActionStyle::tertiary, {withOpacity(s.tertiary, 0.1), 0, withOpacity(s.tertiary, 0.35)}},
                        Case{ActionStyle::normal, {0, withOpacity(s.outline, 0.15), withOpacity(s.primary, 0.35)}},
                        Case{ActionStyle::info, {0, withOpacity(s.outline, 0.15), withOpacity(s.primary, 0.35)}},
                        Case{ActionStyle::bare, {0, 0, withOpacity(s.onSurface, 0.35)}}}) {
    // A red foreground is passed in for every disabled case and must be ignored. The enabled
    // primary button below shows the same argument taking effect.
    EXPECT_EQ(actionButtonColors(c.style, s, false, false, 0xFFFF0000), c.disabled) << static_cast<int>(c.style);
  }
  EXPECT_EQ(actionButtonColors(ActionStyle::bare, s, true, true).foreground, s.onPrimary);
  EXPECT_EQ(actionButtonColors(ActionStyle::primary, s, true, false, 0xFFFF0000).foreground, 0xFFFF0000u)
      << "an enabled button takes the caller's foreground";
}

TEST_F(KitPainterTest, action_buttons_in_every_style) {
  const ActionStyle styles[] = {ActionStyle::normal,      ActionStyle::primary,  ActionStyle::destructive,
                                ActionStyle::info,        ActionStyle::transparent, ActionStyle::tertiary,
                                ActionStyle::bare};
  for (bool enabled : {true, false}) {
    // One image for each state, because all the styles stacked in one column already fill the
    // picture.
    auto golden = goldens / (enabled ? "action_buttons_enabled.png" : "action_buttons_disabled.png");
    EXPECT_TRUE(test::matchesGolden(golden, 320, [&](cairo_t* cr) {
      double y = 0;
      for (auto style : styles) {
        ActionButtonPaint paint{"Keep running", KitIcon::check, style, enabled};
        if (style == ActionStyle::bare) paint.iconOnly = true;
        cairo_save(cr);
        // y is an absolute offset: the restore below undoes this translation, so the steps do not
        // add up twice.
        cairo_translate(cr, 4, y);
        paintActionButton(cr, paint, theme().colorScheme);
        cairo_restore(cr);
        // A step of 45 leaves one pixel below a button 44 high.
        y += 45;
      }
    })) << golden;
  }
}

TEST_F(KitPainterTest, a_running_dot_overlaps_the_icon_corner_ringed_in_the_surface_or_the_page) {
  const auto light = theme();
  EXPECT_TRUE(test::matchesGolden(goldens / "running_buttons.png", 128, [&](cairo_t* cr) {
    double y = 4;
    for (auto style : {ActionStyle::bare, ActionStyle::normal}) {
      ActionButtonPaint paint{"Terminal", KitIcon::settings, style, true};
      paint.iconOnly = style == ActionStyle::bare;
      // The ring has to match what lies behind the button for the dot to look cut out of the icon.
      // The bare button is therefore ringed in the surface colour and the normal one in the frame
      // background.
      paint.running = ActionButtonPaint::RunningDot{
          light.statusColors.success,
          style == ActionStyle::bare ? light.colorScheme.surface : light.frameBackground};
      cairo_save(cr);
      cairo_translate(cr, 4, y);
      paintActionButton(cr, paint, light.colorScheme);
      cairo_restore(cr);
      y += 48;
    }
  }));
}

TEST_F(KitPainterTest, the_morphing_chrome_as_a_sheet_and_half_way_to_full_screen) {
  const auto dark = AppTheme::dark(0xFF4682B4);
  EXPECT_TRUE(test::matchesGolden(goldens / "morphing_chrome.png", 200, [&](cairo_t* cr) {
    // These two frames serve only as the ends of the interpolation below. The upper picture uses a
    // frame of its own that fits into 100 pixels of height.
    MorphingPanelFrame sheet{40, 40, 120, 80, 24, 1};
    MorphingPanelFrame full{0, 0, 100, 100, 0, 0};
    const auto colors = morphingChromeColors(dark);
    cairo_save(cr);
    cairo_rectangle(cr, 0, 0, 200, 100);
    // Confines the backdrop to the upper 200 by 100 half. A cairo clip can only shrink within one
    // saved state, so the restore is what makes the lower half paintable again.
    cairo_clip(cr);
    paintMorphingBackdrop(cr, 200, 100, MorphingPanelFrame{40, 10, 120, 70, 24, 1}, colors);
    paintMorphingBorder(cr, MorphingPanelFrame{40, 10, 120, 70, 24, 1}, colors);
    cairo_restore(cr);
    cairo_save(cr);
    cairo_translate(cr, 0, 100);
    // Comes after the translation, so this rectangle covers rows 100 to 200 of the image.
    cairo_rectangle(cr, 0, 0, 200, 100);
    cairo_clip(cr);
    auto half = interpolate(sheet, full, 0.5);
    paintMorphingBackdrop(cr, 200, 100, half, colors);
    paintMorphingBorder(cr, half, colors);
    cairo_restore(cr);
  }));
}

TEST_F(KitPainterTest, icon_only_buttons_are_narrow_and_bare_ones_are_36_high) {
  ActionButtonPaint icon{"Copy", KitIcon::contentCopy, ActionStyle::normal, true, false, true};
  // The icon's 20 plus 12 of padding on both sides gives 44, so this button is a square.
  EXPECT_EQ(layoutActionButton(icon).width, 20 + 2 * 12);
  EXPECT_EQ(layoutActionButton(icon).height, 44);
  icon.style = ActionStyle::bare;
  // Changing the style alone changes both measures: a 24 icon with 6 on both sides is 36 wide,
  // again a square.
  EXPECT_EQ(layoutActionButton(icon).width, 24 + 2 * 6);
  EXPECT_EQ(layoutActionButton(icon).height, 36);
}

// Every line box, the first included, is the style's multiple of the size;
// without one the font keeps its own, taller than the size.
TEST_F(KitPainterTest, a_line_height_sets_the_height_of_every_line) {
  ScratchContext scratch;
  // Sixty wide letters at size 16 cannot fit into one line of 320, so this text shows the height
  // growing with the line count: 2 x 1.3 x 16 = 41.6, against 20.8 for one line.
  const std::string twoLines = std::string(30, 'w') + " " + std::string(30, 'm');
  const struct {
    double lineHeight;
    std::string text;
    int lines;
    double height;
  } cases[] = {{1.3, "Ag", 1, 20.8}, {1.3, twoLines, 2, 41.6}, {2, "Ag", 1, 32}};
  for (const auto& c : cases) {
    KitText text(scratch.cr, c.text, KitTextStyle{"DejaVu Sans", 16, 500, c.lineHeight});
    text.setWidth(320, 2);
    EXPECT_EQ(text.lineCount(), c.lines) << c.lineHeight;
    EXPECT_NEAR(text.height(), c.height, 0.05) << c.lineHeight << " x " << c.lines;
  }
  KitText own(scratch.cr, "Ag", KitTextStyle{"DejaVu Sans", 16, 500});
  EXPECT_GT(own.height(), 16);
  // Compares in tenths of a pixel: 208 is the 20.8 that a multiple of 1.3 gives. The font's own
  // height must differ from it, or the first case would not prove that the multiple had any
  // effect.
  EXPECT_NE(std::lround(own.height() * 10), 208);
}

TEST(KitIconAtFill, picks_the_form_of_a_glyph_nearer_to_the_fill_when_the_kit_has_both) {
  struct Case {
    KitIcon icon;
    double fill;
    KitIcon drawn;
  };
  // The switch lies above 0.4 and no higher than 0.5, where the filled form is already drawn. For
  // a glyph with both forms the fill alone decides, whichever of the two names is passed in.
  for (auto c : {Case{KitIcon::person, 0, KitIcon::personOutline}, Case{KitIcon::person, 0.4, KitIcon::personOutline},
                 Case{KitIcon::person, 1, KitIcon::person}, Case{KitIcon::personOutline, 0.5, KitIcon::person},
                 Case{KitIcon::personOutline, 0, KitIcon::personOutline},
                 // Only one form in the kit: drawn as named at any fill.
                 Case{KitIcon::check, 0, KitIcon::check}, Case{KitIcon::deleteOutline, 1, KitIcon::deleteOutline}}) {
    EXPECT_EQ(kitIconAtFill(c.icon, c.fill), c.drawn) << kitIconName(c.icon) << " at " << c.fill;
  }
}

TEST_F(KitPainterTest, an_action_button_draws_its_icon_at_its_fill) {
  // Renders one button into a bitmap just large enough for its layout and returns the raw bytes,
  // so two paints can be compared exactly without a golden. A new image surface starts out
  // cleared, which keeps pixels that nothing paints equal between runs.
  auto pixels = [](const ActionButtonPaint& paint) {
    auto box = layoutActionButton(paint);
    // Layout sizes may be fractional while a surface needs whole pixels, so both are rounded up to
    // avoid cutting off the edge.
    auto* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(std::ceil(box.width)),
                                               static_cast<int>(std::ceil(box.height)));
    auto* cr = cairo_create(surface);
    paintActionButton(cr, paint, theme().colorScheme);
    // Cairo requires a flush before the pixel memory is read directly, as drawing may still be
    // pending.
    cairo_surface_flush(surface);
    const auto* data = cairo_image_surface_get_data(surface);
    // Copies the bytes out while the surface still exists, since the memory belongs to it. The
    // size is stride times height, because a row may be longer than its visible pixels.
    std::vector<unsigned char> bytes(data, data + cairo_image_surface_get_stride(surface) *
                                                      cairo_image_surface_get_height(surface));
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return bytes;
  };
  ActionButtonPaint filled{"Profile", KitIcon::person, ActionStyle::normal};
  ActionButtonPaint outlined = filled;
  outlined.icon = KitIcon::personOutline;
  ActionButtonPaint atFill = filled;
  atFill.iconFill = 0;
  // Guards the checks below: if both icons drew alike, the two equalities would hold whatever the
  // fill did.
  EXPECT_NE(pixels(filled), pixels(outlined));
  EXPECT_EQ(pixels(atFill), pixels(outlined)) << "fill 0 draws the outlined form";
  // Now the other way round, from the outlined name to the filled form.
  atFill.icon = KitIcon::personOutline;
  atFill.iconFill = 1;
  EXPECT_EQ(pixels(atFill), pixels(filled)) << "fill 1 draws the filled form";
}

TEST_F(KitPainterTest, snack_bars_of_the_four_kinds) {
  EXPECT_TRUE(test::matchesGolden(goldens / "snack_bars.png", 360, [&](cairo_t* cr) {
    struct Bar {
      SnackBarKind kind;
      const char* message;
      bool persistentWithAction;
    };
    double y = 4;
    for (auto bar : {Bar{SnackBarKind::info, "Copied \"main.rs\"", false}, Bar{SnackBarKind::success, "Saved", false},
                     Bar{SnackBarKind::warning, "Host unreachable", true},
                     Bar{SnackBarKind::error, "Couldn't copy screenshot. Try again.", false}}) {
      SnackBarData data{bar.kind, bar.message, bar.persistentWithAction};
      // Only the warning bar carries an action, so the image shows bars both with and without a
      // button.
      if (bar.persistentWithAction) {
        data.actionLabel = "Retry";
        data.onAction = [] {};
      }
      auto paint = snackBarPaintOf(data, theme(), "OK");
      // 344 is the image's 360 less 8 on both sides, matching the translation below.
      auto geometry = layoutSnackBar(paint, 344);
      cairo_save(cr);
      cairo_translate(cr, 8, y);
      paintSnackBar(cr, paint, geometry);
      cairo_restore(cr);
      // Moves on by the height that was laid out, so a message that needs a taller bar does not
      // run into the next one.
      y += geometry.height + 8;
    }
  }));
}

TEST_F(KitPainterTest, selection_chips_on_the_inverse_surface_with_dividers_between_them) {
  const auto colors = selectionChipColors(theme().colorScheme);
  EXPECT_EQ(colors.surface, theme().colorScheme.inverseSurface);
  EXPECT_EQ(colors.divider, withOpacity(theme().colorScheme.onInverseSurface, 0.2));
  const std::vector<std::string> labels{"Quote", "Copy", "Select All"};
  auto layout = layoutSelectionChips(labels, theme().fontFamily);
  ASSERT_EQ(layout.chips.size(), 3u);
  // Dividers stand only between chips, so there is one fewer of them than of chips.
  ASSERT_EQ(layout.dividers.size(), 2u);
  EXPECT_EQ(layout.dividers[0].x, layout.chips[0].width) << "a divider 1 wide right after the first chip";
  EXPECT_EQ(layout.chips[1].x, layout.chips[0].width + 1);
  // The strip ends with its last chip. With dividers 1 wide, that makes the total the three chip
  // widths plus 2.
  EXPECT_EQ(layout.width, layout.chips[2].x + layout.chips[2].width);
  EXPECT_TRUE(test::matchesGolden(goldens / "selection_chips.png", 240, [&](cairo_t* cr) {
    cairo_translate(cr, 8, 8);
    paintSelectionChipStrip(cr, labels, colors, theme().fontFamily);
  }));
}

TEST_F(KitPainterTest, segmented_controls_of_one_two_and_three_segments) {
  EXPECT_TRUE(test::matchesGolden(goldens / "segmented_controls.png", 320, [&](cairo_t* cr) {
    const std::vector<std::vector<SegmentPaint>> controls = {
        {{"Key", std::nullopt, true}},
        {{"Key", KitIcon::settings, true}, {"Password", std::nullopt, false}},
        {{"Claude", std::nullopt, false}, {"Codex", std::nullopt, true}, {"Pi", std::nullopt, false, false}},
    };
    double y = 4;
    for (const auto& segments : controls) {
      cairo_save(cr);
      cairo_translate(cr, 4, y);
      paintSegmentedControl(cr, segments, theme().colorScheme, "Sans");
      cairo_restore(cr);
      y += 48;
    }
  }));
}

TEST(SegmentCorners, one_segment_is_a_pill_and_joins_are_tight) {
  // The first and fourth radii belong to the left edge, the second and third to the right. An
  // outer edge gets 20 and a join gets 4, so a lone segment has 20 everywhere and a middle one 4
  // everywhere.
  EXPECT_EQ(segmentCorners(0, 1), (SegmentCorners{20, 20, 20, 20}));
  EXPECT_EQ(segmentCorners(0, 3), (SegmentCorners{20, 4, 4, 20}));
  EXPECT_EQ(segmentCorners(1, 3), (SegmentCorners{4, 4, 4, 4}));
  EXPECT_EQ(segmentCorners(2, 3), (SegmentCorners{4, 20, 20, 4}));
}

TEST_F(KitPainterTest, spinner_phases_and_the_sweeping_line) {
  EXPECT_TRUE(test::matchesGolden(goldens / "pulse_phases.png", 128, [&](cairo_t* cr) {
    const auto& scheme = theme().colorScheme;
    int column = 0;
    for (double phase : {0.0, 0.25, 0.5, 0.75}) {
      cairo_save(cr);
      // Spinners stand side by side in steps of 30, which leaves 6 between them at a size of 24.
      // The sweep for the same phase goes below them, each 8 lower than the last, from 40 to 64.
      cairo_translate(cr, 4 + column * 30, 4);
      paintPulseSpinner(cr, 24, scheme.primary, phase);
      cairo_restore(cr);
      cairo_save(cr);
      cairo_translate(cr, 0, 40 + column * 8);
      paintSweep(cr, 128, 2, scheme.primary, withOpacity(scheme.primary, 0.14), phase, false);
      cairo_restore(cr);
      ++column;
    }
    cairo_save(cr);
    cairo_translate(cr, 0, 80);
    // Repeats phase 0.5 with the last flag set, so it can be compared with the line at 56, which
    // differs only in that flag.
    paintSweep(cr, 128, 2, scheme.primary, withOpacity(scheme.primary, 0.14), 0.5, true);
    cairo_restore(cr);
  }));
}

TEST_F(KitPainterTest, tabs_selected_with_the_indicator_and_unselected) {
  const auto light = theme();
  EXPECT_TRUE(test::matchesGolden(goldens / "flow3_tabs.png", 160, [&](cairo_t* cr) {
    double x = 4;
    for (bool selected : {true, false}) {
      // The text colour is chosen by the caller and does not follow from the selected flag, so
      // both have to change together here.
      Flow3TabPaint paint{"Chat", KitIcon::settings, selected,
                          selected ? light.colorScheme.onSurface : light.colorScheme.onSurfaceVariant,
                          light.colorScheme.primary};
      auto box = layoutFlow3Tab(paint);
      cairo_save(cr);
      cairo_translate(cr, x, 4);
      paintFlow3Tab(cr, paint, box.width, box.height);
      cairo_restore(cr);
      // Tab widths come from the layout of the label and icon, so the next position is computed
      // and not fixed.
      x += box.width + 8;
    }
    // A bar along the top of a sized area; nothing for an area without width.
    paintFlow3TabIndicator(cr, KitRect{4, 100, 60, 40}, light.colorScheme.primary);
    paintFlow3TabIndicator(cr, KitRect{80, 100, 0, 40}, light.colorScheme.primary);
  }));
}

TEST_F(KitPainterTest, the_product_mark_keeps_its_shape_at_16_and_48_in_the_colour_given) {
  const auto light = theme();
  EXPECT_TRUE(test::matchesGolden(goldens / "app_bar_logo.png", 72, [&](cairo_t* cr) {
    cairo_translate(cr, 4, 4);
    paintVessaAppBarLogo(cr, 16, light.colorScheme.onSurface);
    // There is no restore between the marks, so the translations add up: the second mark starts at
    // x 24, which is 4 past the end of the first, and ends at 72.
    cairo_translate(cr, 20, 0);
    paintVessaAppBarLogo(cr, 48, light.colorScheme.primary);
  }));
}

}  // namespace
}  // namespace vessa
