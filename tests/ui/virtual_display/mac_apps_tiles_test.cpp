/*
 * Checks the tiles of the Mac app views on real GTK widgets: icon decoding, label size, taps and
 * holds, the geometry of grid and Dock strip, and painted looks. A test builds a widget, hands it
 * to show(), which puts it in a window and pumps the main loop until it has a size, then reads
 * allocations, pictures or callback counters. The icon tiles share one picture store in the
 * fixture, so decoding done for one tile can serve another. The golden test at the end repeats one
 * row of tiles per theme and compares it with a stored image.
 */
#include "ui/virtual_display/mac_apps_tiles.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "support/golden_image.h"
#include "test_paths.h"
#include "ui/golden_cases.h"
#include "ui/golden_display.h"
#include "ui/gtk_test.h"
#include "ui/sheet_window.h"
#include "../terminal_attach/attach_views.h"

namespace vessa {
namespace {

// Encoded bytes of a square, one-colour PNG; the channels run from 0 to 1. Tests give pictures
// different sides so that the width alone tells which one is drawn.
MacAppIconBytes png(int side, double red, double green, double blue) {
  const auto text = test::solidPng(side, side, red, green, blue);
  return MacAppIconBytes(text.begin(), text.end());
}

// Tiles in a window of their own, on the theme's surface.
class MacAppsTilesTest : public test::GtkTest {
 protected:
  // Calling it again replaces the previous window. The wait asks for a width above 1 because GTK
  // gives a widget a 1 by 1 allocation before its first layout, and geometry read then would mean
  // nothing. A failed ASSERT here leaves just this helper; the calling test goes on.
  void show(Gtk::Widget& view, int width, int height, bool dark = false,
            const test::PrivateGdkDisplay* display = nullptr) {
    window_ = std::make_unique<test::AttachViewWindow>(test::goldenAppTheme(dark), display, height);
    window_->window().set_default_size(width, height);
    window_->show(view);
    ASSERT_TRUE(pumpUntil([&] { return view.get_mapped() && view.get_allocated_width() > 1; }));
  }
  std::function<AppTheme()> theme() { return [] { return test::goldenAppTheme(false); }; }
  void TearDown() override { window_.reset(); }

  std::unique_ptr<test::AttachViewWindow> window_;
  std::shared_ptr<ui::MacAppIconPictures> pictures_ = std::make_shared<ui::MacAppIconPictures>();
};

TEST_F(MacAppsTilesTest, only_pngs_up_to_512_pixels_a_side_become_pictures) {
  // Cutting this to 40 bytes keeps the 8-byte signature and the 25-byte header chunk, 33 in all,
  // but no complete image data. The header still states 64 by 64, so a decoder that trusted it
  // alone would accept the file.
  const auto whole = png(64, 1, 1, 0);
  // A GIF signature padded with zeros, so the refusal is about the format and not about empty
  // input, which has its own case.
  const MacAppIconBytes notAnImage{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  struct Case {
    const char* name;
    MacAppIconBytes bytes;
    int side;  // 0: no picture
  } cases[] = {
      {"the host's usual 128", png(128, 1, 0, 0), 128},
      {"the largest drawn", png(512, 0, 1, 0), 512},
      {"one pixel too large", png(513, 0, 0, 1), 0},
      {"not a PNG", notAnImage, 0},
      {"a PNG cut short", MacAppIconBytes(whole.begin(), whole.begin() + 40), 0},
      {"no bytes", {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto picture = ui::MacAppIconPictures::decode(c.bytes);
    if (c.side == 0) {
      EXPECT_FALSE(picture);
    } else {
      ASSERT_TRUE(picture);
      EXPECT_EQ(picture->get_width(), c.side);
    }
  }
}

TEST_F(MacAppsTilesTest, an_icon_keeps_its_old_picture_until_the_new_bytes_are_decoded) {
  auto* icon = Gtk::make_managed<ui::TileIcon>(theme());
  show(*icon, 100, 100);
  // The sides 64, 96 and 600 serve as identities in the waits below; 600 is also over the 512
  // limit.
  const auto red = png(64, 1, 0, 0), blue = png(96, 0, 0, 1), huge = png(600, 0, 1, 0);
  icon->setIcon(pictures_, "/Applications/A.app", &red);
  ASSERT_TRUE(pumpUntil([&] { return icon->picture() && icon->picture()->get_width() == 64; }));

  icon->setIcon(pictures_, "/Applications/A.app", &blue);
  // No loop runs between setIcon() and these checks, so they see the moment when the new bytes are
  // handed over but the finished picture has not been swapped in.
  ASSERT_TRUE(icon->picture());
  EXPECT_EQ(icon->picture()->get_width(), 64) << "the old picture went before the new one was there";
  ASSERT_TRUE(pumpUntil([&] { return icon->picture()->get_width() == 96; }));

  // Decoded once: a second tile with the same bytes draws them at once.
  ui::TileIcon again(theme());
  // This tile was never shown and the loop is not pumped, so its picture can come just from the
  // store shared through pictures_. Comparing the two picture() results, rather than widths, shows
  // that one picture serves both tiles.
  again.setIcon(pictures_, "/Applications/A.app", &blue);
  EXPECT_EQ(again.picture(), icon->picture());

  icon->setIcon(pictures_, "/Applications/A.app", &huge);
  ASSERT_TRUE(pumpUntil([&] { return !icon->picture(); })) << "an oversized icon leaves the placeholder";
  icon->setIcon(pictures_, "/Applications/A.app", &red);
  // Setting red and then no bytes without pumping shows that clearing does not wait for the loop
  // and wins over the icon set just before it.
  icon->setIcon(pictures_, "/Applications/A.app", nullptr);
  EXPECT_FALSE(icon->picture()) << "no bytes: the generic glyph at once";
}

TEST_F(MacAppsTilesTest, a_label_drops_to_size_10_only_when_11_needs_three_lines) {
  // The long name gives 10 at width 80 but 11 at width 0: without a usable width there is no line
  // count to shrink for. The two-word name may wrap at 80 and still keep 11.
  struct Case {
    const char* text;
    double width;
    double size;
  } cases[] = {
      {"Safari", 80, 11},
      {"System Information", 80, 11},
      {"Microsoft Remote Desktop Connection Client", 80, 10},
      {"Microsoft Remote Desktop Connection Client", 0, 11},
      {"微信", 80, 11},
  };
  // Line breaks depend on glyph widths, so the expected sizes hold just for the pinned fonts.
  ASSERT_TRUE(test::pinTestFonts());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const ui::TileLabel label(theme(), c.text);
    EXPECT_EQ(label.sizeAt(c.width), c.size);
  }
}

TEST_F(MacAppsTilesTest, a_window_tile_taps_and_a_held_press_only_asks_to_close) {
  int taps = 0, holds = 0;
  auto* tile = ui::makeMacWindowTile(theme(), "Inbox", "Mail · Inbox", {}, [&] { ++taps; }, [&] { ++holds; });
  show(*tile, 100, 130);
  EXPECT_EQ(tile->get_accessible()->get_name(), "Inbox");
  EXPECT_EQ(tile->get_tooltip_text(), "Mail · Inbox");
  tapWidget(*tile);
  EXPECT_EQ(taps, 1);
  holdWidget(*tile, std::chrono::milliseconds(1200));
  // The predicate is never true, so this simply runs the loop for 100 ms, giving a late tap from
  // the release time to arrive before the counts are read.
  pumpUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(holds, 1);
  EXPECT_EQ(taps, 1) << "the held press's release tapped";
}

TEST_F(MacAppsTilesTest, a_launching_tile_is_faded_and_deaf_until_its_launch_ends) {
  int taps = 0;
  auto* tile = ui::makeMacAppTile(theme(), "Safari", {}, true, [&] { ++taps; });
  show(*tile, 100, 130);
  // In 255 steps 0.45 falls at 114.75, so it reads back as 114/255 = 0.447 or 115/255 = 0.451;
  // both are within the tolerance.
  EXPECT_NEAR(tile->get_opacity(), 0.45, 0.01);  // GTK keeps opacity in 8 bits
  tapWidget(*tile);
  EXPECT_EQ(taps, 0);
  tile->setLaunching(false);
  tapWidget(*tile);
  EXPECT_EQ(taps, 1);
  EXPECT_DOUBLE_EQ(tile->get_opacity(), 1.0);
}

// The cells' places for `tiles` tiles in a grid `width` wide.
struct GridCase {
  const char* name;
  int width;
  int tiles;
  Gtk::TextDirection direction;
  // Listed in tile order, not from left to right, so a right-to-left case starts with the larger
  // x. Positions are relative to the grid's own corner.
  std::vector<std::tuple<int, int, int>> places;  // x, y, width of each tile
  // Rows are 114 tall with 24 between them: two rows make 114 + 24 + 114 = 252, and the second
  // starts at y 138.
  int height;
};

TEST_F(MacAppsTilesTest, the_grid_pads_its_top_row_so_the_last_row_is_full) {
  // Gaps between columns are 16. In 400, four columns get (400 - 3 * 16) / 4 = 88 and a step of
  // 104; right to left mirrors x as 400 - x - 88, so 104 becomes 208. In 250, three columns get
  // 72.67 each, and rounding the cell edges rather than the widths gives 73, 72 and 73, which with
  // two gaps fills exactly 250.
  const GridCase cases[] = {
      // 4 columns 88 wide: one empty cell, then 3 + 4.
      {"seven in 400", 400, 7, Gtk::TEXT_DIR_LTR,
       {{104, 0, 88}, {208, 0, 88}, {312, 0, 88}, {0, 138, 88}, {104, 138, 88}, {208, 138, 88}, {312, 138, 88}},
       252},
      {"seven in 400 right to left", 400, 7, Gtk::TEXT_DIR_RTL,
       {{208, 0, 88}, {104, 0, 88}, {0, 0, 88}, {312, 138, 88}, {208, 138, 88}, {104, 138, 88}, {0, 138, 88}},
       252},
      {"three in 250: one full row", 250, 3, Gtk::TEXT_DIR_LTR, {{0, 0, 73}, {89, 0, 72}, {177, 0, 73}}, 114},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Gtk::Widget*> tiles;
    for (int i = 0; i < c.tiles; ++i) {
      tiles.push_back(ui::makeMacAppTile(theme(), "App " + std::to_string(i), {}, false, {}));
    }
    auto* grid = Gtk::make_managed<ui::MacAppsTileGrid>(tiles);
    grid->set_direction(c.direction);
    // The request fixes the width while -1 leaves the height to the grid, and the start alignment
    // keeps a wider window from stretching it. Both are needed for the expected places to hold.
    grid->set_size_request(c.width, -1);
    grid->set_halign(Gtk::ALIGN_START);
    show(*grid, c.width, 400);
    ASSERT_TRUE(pumpUntil([&] { return grid->get_allocated_width() == c.width; }));
    EXPECT_EQ(grid->get_allocated_height(), c.height) << "exactly as tall as its rows";
    std::vector<std::tuple<int, int, int>> places;
    for (auto* tile : tiles) {
      const auto box = tile->get_allocation();
      // Allocations are measured from an ancestor's window, so the grid's own origin is
      // subtracted.
      places.emplace_back(box.get_x() - grid->get_allocation().get_x(), box.get_y() - grid->get_allocation().get_y(),
                          box.get_width());
      EXPECT_EQ(box.get_height(), 114);
    }
    EXPECT_EQ(places, c.places);
  }
}

TEST_F(MacAppsTilesTest, dock_strip_tiles_are_as_wide_as_the_grid_allows_and_34_taller) {
  // At these widths the grid's cells are 88 and about 72.7 wide; the strip's tiles are expected at
  // 80 and 72. That gives heights of 114 and 106.
  const struct {
    int width;
    int tileWidth;
  } cases[] = {{400, 80}, {250, 72}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    std::vector<Gtk::Widget*> tiles = {ui::makeMacAppTile(theme(), "Finder", {}, false, {}),
                                       ui::makeMacAppTile(theme(), "Safari", {}, false, {})};
    auto* strip = Gtk::make_managed<ui::MacAppsDockStrip>(theme(), tiles);
    strip->set_size_request(c.width, -1);
    strip->set_halign(Gtk::ALIGN_START);
    show(*strip, c.width, 200);
    ASSERT_TRUE(pumpUntil([&] { return tiles[1]->get_allocated_width() == c.tileWidth; }));
    EXPECT_EQ(tiles[0]->get_allocated_height(), c.tileWidth + 34);
    // Tile width plus a gap of 12: a step of 92 in the wide strip and 84 in the narrow one.
    EXPECT_EQ(tiles[1]->get_allocation().get_x() - tiles[0]->get_allocation().get_x(), c.tileWidth + 12);
  }
}

// The name becomes part of the golden's file name, so renaming a view means renaming its images.
struct TilesView {
  const char* name;
};
// GoogleTest finds this by argument lookup and prints the name for a failing case instead of the
// raw bytes.
void PrintTo(const TilesView& view, std::ostream* out) { *out << view.name; }
const TilesView kTilesViews[] = {{"tiles"}};

// One row of every kind of tile: an app with its icon, one without, one
// launching, a window with its dot, and the Dock switch shown and hidden.
class MacAppsTilesGoldensTest : public test::OnGoldenDisplay<MacAppsTilesTest>,
                                public ::testing::WithParamInterface<std::tuple<TilesView, test::GoldenTheme>> {};

TEST_P(MacAppsTilesGoldensTest, the_tiles_paint_as_their_golden) {
  const auto& [view, look] = GetParam();
  ASSERT_TRUE(readyForPictures());
  const bool dark = look.dark;
  auto theme = [dark] { return test::goldenAppTheme(dark); };
  const auto safari = png(128, 0.1, 0.5, 0.95), mail = png(128, 0.95, 0.6, 0.1);
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 16);
  std::vector<Gtk::Widget*> tiles = {
      ui::makeMacAppTile(theme, "Safari", {pictures_, "/Applications/Safari.app", &safari}, false, {}),
      ui::makeMacAppTile(theme, "Microsoft Remote Desktop Connection", {}, false, {}),
      ui::makeMacAppTile(theme, "Safari", {pictures_, "/Applications/Safari.app", &safari}, true, {}),
      ui::makeMacWindowTile(theme, "Inbox", "Mail · Inbox", {pictures_, "/Applications/Mail.app", &mail}, {}, {}),
      ui::makeDockToggleTile(theme, "Dock", "Hide Dock", true, {}),
      ui::makeDockToggleTile(theme, "Dock", "Show Dock", false, {}),
  };
  for (auto* tile : tiles) {
    tile->set_size_request(84, 114);
    row->pack_start(*tile, Gtk::PACK_SHRINK);
  }
  row->set_margin_start(8);
  row->set_margin_top(8);
  row->set_margin_bottom(8);
  // Six tiles of 84, five gaps of 16 and 8 at each side make 600; the height is 114 plus the two
  // margins of 8.
  show(*row, 6 * 84 + 5 * 16 + 16, 130, dark, display_.get());
  // The cast is unchecked and the wait needs a picture, so the first tile must stay an app tile
  // with icon bytes.
  auto* drawn = static_cast<ui::MacAppsTileView*>(tiles[0]);
  ASSERT_TRUE(pumpUntil([&] { return static_cast<bool>(drawn->icon().picture()); }));
  ASSERT_TRUE(test::paintFrames(window_->window(), [&](auto done) { return pumpUntil(done); }));
  EXPECT_TRUE(test::widgetMatchesGolden(
      *row, VESSA_TESTS_DIR + "/ui/virtual_display/goldens/mac_apps_" + view.name + "_" + look.name + ".png"));
}

INSTANTIATE_TEST_SUITE_P(Tiles, MacAppsTilesGoldensTest,
                         ::testing::Combine(::testing::ValuesIn(kTilesViews), ::testing::ValuesIn(test::kGoldenThemes)),
                         test::goldenCaseName<TilesView>);

}  // namespace
}  // namespace vessa
