/*
 * Checks how the tiles and buttons of the project navigation are measured and painted. The layout
 * tests compare positions, line counts and heights with one another and not with fixed pixels,
 * while the last test compares a whole drawing with a stored image for light and for dark. Layout
 * and painting must be given the same width and font, because the drawing stacks its tiles by the
 * heights the layout returns.
 */
#include "state/projects/project_nav_painter.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include "l10n/gen/app_localizations.h"
#include "support/golden_image.h"
#include "support/pinned_fonts.h"
#include "test_paths.h"
#include "theme/app_theme.h"
#include "support/english_texts.h"

namespace vessa {
namespace {
const std::filesystem::path goldens = VESSA_TESTS_DIR + "/state/projects/goldens";

class ProjectNavPainterTest : public ::testing::Test {
 protected:
  // Widths, line breaks and pixels all depend on the font. A fatal failure here keeps the test
  // body from running, so a missing font is reported as such and not as a wrong layout.
  void SetUp() override { ASSERT_TRUE(test::pinTestFonts()); }
  static AppTheme themeOf(Brightness brightness) {
    auto theme = brightness == Brightness::dark ? AppTheme::dark(0xFF4682B4) : AppTheme::light(0xFF4682B4);
    // The same family the layout tests name directly, so that painted text and measured text
    // agree.
    theme.fontFamily = "DejaVu Sans";
    return theme;
  }
  static ProjectNavTile tile(std::string title) {
    ProjectNavTile tile;
    tile.title = std::move(title);
    tile.availabilityLabel = "Connected";
    return tile;
  }
};

TEST_F(ProjectNavPainterTest, the_strongest_state_gives_the_overlay) {
  // Opacities are not added up: hovered and focused together give 0.10, not 0.18, and pressed wins
  // over both with 0.12. A tile at rest has no overlay at all, which is nullopt and not 0.
  const std::pair<ProjectNavPaintState, std::optional<double>> cases[] = {
      {{}, std::nullopt},
      {{.hovered = true}, 0.08},
      {{.focused = true}, 0.10},
      {{.hovered = true, .focused = true}, 0.10},
      {{.hovered = true, .focused = true, .pressed = true}, 0.12},
  };
  for (const auto& [state, expected] : cases) {
    // The flags print as digits on failure: 110 is hovered and focused but not pressed.
    EXPECT_EQ(projectNavOverlayOpacity(state), expected) << state.hovered << state.focused << state.pressed;
  }
}

TEST_F(ProjectNavPainterTest, a_wide_tile_leads_with_a_folder_and_lines_the_host_up_under_the_name) {
  auto general = tile("General");
  general.hostLine = "Build box";
  // One below the limit and then exactly on it, which pins down that the limit itself already
  // counts as wide.
  const auto narrow = layoutProjectNavTile(general, kProjectNavWideTile - 1, "DejaVu Sans");
  EXPECT_FALSE(narrow.folder.has_value());
  ASSERT_TRUE(narrow.hostLine.has_value());
  EXPECT_EQ(narrow.hostLine->x, narrow.title.x);

  const auto wide = layoutProjectNavTile(general, kProjectNavWideTile, "DejaVu Sans");
  ASSERT_TRUE(wide.folder.has_value());
  ASSERT_TRUE(wide.hostLine.has_value());
  // The folder has to end before the name begins; comparing the left edges alone would let them
  // overlap.
  EXPECT_GT(wide.title.x, wide.folder->x + wide.folder->width);
  EXPECT_EQ(wide.hostLine->x, wide.title.x);
  // Leaves one unit of slack for line boxes that touch: a title at 10 with height 20 needs a host
  // line below 29.
  EXPECT_GT(wide.hostLine->y, wide.title.y + wide.title.height - 1);

  // The pin mark leads the name; a wide host line still starts where the
  // name's column does.
  auto pinned = tile("api");
  pinned.pinned = true;
  pinned.hostLine = "Build box";
  const auto marked = layoutProjectNavTile(pinned, 200, "DejaVu Sans");
  ASSERT_TRUE(marked.pin.has_value());
  EXPECT_GT(marked.title.x, marked.pin->x + marked.pin->width);
  EXPECT_EQ(marked.hostLine->x, marked.pin->x);
}

TEST_F(ProjectNavPainterTest, a_long_title_stops_at_two_lines) {
  const auto layout =
      layoutProjectNavTile(tile("a project name long enough to need many lines in a narrow rail"), 90, "DejaVu Sans");
  // The text would fill more lines at this width, so 2 is the cap at work. The tile's height has
  // to grow with the second line, or the next tile would be drawn over it.
  EXPECT_EQ(layout.titleLines, 2);
  const auto one = layoutProjectNavTile(tile("api"), 90, "DejaVu Sans");
  EXPECT_EQ(one.titleLines, 1);
  EXPECT_GT(layout.height, one.height);
}

// A caption's one long word is set smaller rather than broken inside the
// word, as German and Dutch sign-in labels would be in the rail; a caption
// of two words still takes its two lines.
TEST_F(ProjectNavPainterTest, a_caption_word_wider_than_the_rail_is_set_smaller_not_broken) {
  // 76: the rail's tiles beside its scroll bar in the window.
  for (double rail : {76.0, 80.0}) {
    // "Sign" is short enough for one line, so its height is the measure of a single line at this
    // width.
    const double oneLine = projectNavSignInTileHeight({"Sign"}, rail, "DejaVu Sans");
    for (const char* word : {"Anmelden", "Aanmelden", "Projektliste"}) {
      // A broken word would take a second line and exceed the measure. At most and not equal,
      // because smaller type may also make the line lower.
      EXPECT_LE(projectNavSignInTileHeight({word}, rail, "DejaVu Sans"), oneLine) << word << " at " << rail;
      EXPECT_LE(projectNavButtonHeight({word, std::nullopt, KitIcon::add, false}, rail, "DejaVu Sans"),
                projectNavButtonHeight({"Sign", std::nullopt, KitIcon::add, false}, rail, "DejaVu Sans"))
          << word << " at " << rail;
    }
    // The counter-check: two words do come out taller, so the comparisons above can tell one line
    // from two.
    EXPECT_GT(projectNavSignInTileHeight({"Neues Projekt"}, rail, "DejaVu Sans"), oneLine) << rail;
  }
}

// Tiles selected, pinned, dimmed and General with its host line, in the
// strip's width and the rail's, over the items that end the rail.
TEST_F(ProjectNavPainterTest, tiles_and_action_items_in_light_and_dark) {
  auto selected = tile("web");
  selected.selected = true;
  auto pinned = tile("docs");
  pinned.pinned = true;
  // Dimmed, host line and "Unreachable" are set by hand, as nothing in the painter's tests derives
  // them from a host.
  auto dimmed = tile("api");
  dimmed.dimmed = true;
  dimmed.hostLine = "Studio";
  dimmed.availabilityLabel = "Unreachable";
  auto general = tile("General");
  general.hostLine = "Build box";
  const ProjectNavTile tiles[] = {selected, pinned, dimmed, general};

  for (auto brightness : {Brightness::light, Brightness::dark}) {
    const auto theme = themeOf(brightness);
    const auto golden = goldens / (brightness == Brightness::dark ? "project_nav_dark.png" : "project_nav_light.png");
    EXPECT_TRUE(test::matchesGolden(golden, 320, [&](cairo_t* cr) {
      // The background is painted first, since everything after it is drawn on top.
      setSourceArgb(cr, theme.colorScheme.surfaceContainer);
      cairo_paint(cr);
      // Pairs of left edge and width: the narrow column runs from 4 to 94 and the wide one from
      // 104 to 304, so they do not overlap.
      const std::pair<double, double> columns[] = {{4, 90}, {104, 200}};
      for (const auto& [x, width] : columns) {
        double y = 4;
        for (const auto& each : tiles) {
          // Saved and restored around each tile, as translations add up and the next tile would
          // otherwise start from this one's origin.
          cairo_save(cr);
          cairo_translate(cr, x, y);
          paintProjectNavTile(cr, each, {}, width, theme);
          cairo_restore(cr);
          // The step is the measured height plus a gap of 4. A wrong height therefore moves the
          // tiles below it and shows in the image.
          y += layoutProjectNavTile(each, width, theme.fontFamily).height + 4;
        }
      }
      cairo_save(cr);
      cairo_translate(cr, 104, 212);
      paintProjectNavDivider(cr, 200, theme);
      cairo_restore(cr);
      // The three items of the last row start at 4, 104 and 204, each 90 wide.
      double x = 4;
      cairo_save(cr);
      cairo_translate(cr, x, 226);
      paintProjectNavSignInTile(cr, projectNavSignInTile(*test::english), {.focused = true}, 90, theme);
      cairo_restore(cr);
      x += 100;
      for (const auto& button : {projectNavAddProjectButton(*test::english), projectNavProfileButton(*test::english,
          true)}) {
        cairo_save(cr);
        cairo_translate(cr, x, 226);
        // The highlighted profile button is painted without hover and the other one with it, so
        // one image covers both looks.
        paintProjectNavButton(cr, button, {.hovered = !button.highlighted}, 90, theme);
        cairo_restore(cr);
        x += 100;
      }
    }));
  }
}

}  // namespace
}  // namespace vessa
