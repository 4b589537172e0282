/*
 * Checks the arithmetic behind the quick dial: how many columns fit, which link goes in which
 * cell, and how a tile looks. The grid takes a width and a number of links and deals in link
 * indices. The tile look takes one link, a size and a colour scheme and yields label, letter,
 * colours, shapes and badges. The cases are mostly tables of inputs with expected values, and the
 * tests share no state but two constant themes.
 */
#include "state/browser/quick_dial_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "theme/app_theme.h"

namespace vessa {
namespace {

// The defaults describe an ordinary account link: a user other than `local` and a version above 0,
// so it gets no local-only badge unless a test changes one of them.
PinnedLink dial(std::string url, std::optional<std::string> title = std::nullopt, std::string userId = "u1",
                std::int64_t version = 3) {
  const Instant epoch = Instant::fromMillisecondsSinceEpoch(0, true);
  // Fields are initialized in the order written, so `id` is built from `url` before `url` is moved
  // away.
  return PinnedLink{.userId = std::move(userId),
                    .id = "id-" + url,
                    .url = std::move(url),
                    .title = std::move(title),
                    .pinnedAtMs = 1000,
                    .dialPinnedAtMs = std::nullopt,
                    .localLastOpenedAtMs = std::nullopt,
                    .localIconBytes = std::nullopt,
                    .localIconFetchedAtMs = std::nullopt,
                    .contentSealed = std::nullopt,
                    .version = version,
                    .recipientEpoch = 1,
                    .originInstallationId = std::nullopt,
                    .createdAt = epoch,
                    .updatedAt = epoch,
                    .deletedAt = std::nullopt,
                    .localPendingSync = false,
                    .localRevision = 1,
                    .localSyncedRevision = 1,
                    .localSyncError = std::nullopt};
}

Blob bytesOf(std::string_view text) { return Blob(text.begin(), text.end()); }

const ColorScheme& lightScheme() {
  static const AppTheme theme = AppTheme::light(defaultThemeSeed);
  return theme.colorScheme;
}
const ColorScheme& darkScheme() {
  static const AppTheme theme = AppTheme::dark(defaultThemeSeed);
  return theme.colorScheme;
}

struct GridCase {
  double width;
  int columns;
  double cellWidth;
  double tileSize;
};

// Columns are the width divided by 100, rounded up, with gaps of 16 between them: 101 gives two
// columns and cells of (101 - 16) / 2 = 42.5, and 1000 gives ten of (1000 - 9 * 16) / 10 = 85.6.
// The tile fills its cell up to 64.
TEST(QuickDialGrid, columns_come_one_per_hundred_started_and_tiles_stop_at_64) {
  const GridCase cases[] = {
      {250, 3, (250.0 - 32) / 3, 64},
      {90, 1, 90, 64},
      {100, 1, 100, 64},
      {101, 2, 42.5, 42.5},
      {40, 1, 40, 40},
      {1000, 10, 85.6, 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    const QuickDialGrid grid = quickDialGridFor(c.width, 7);
    EXPECT_EQ(grid.columns, c.columns);
    EXPECT_NEAR(grid.cellWidth, c.cellWidth, 1e-9);
    EXPECT_NEAR(grid.tileSize, c.tileSize, 1e-9);
  }
}

// At scale 1 the cell is 64 + 6 + 26.4 = 96.4 high, at 1.5 it is 109.6: the text scale changes the
// label alone, not the square or the gap.
TEST(QuickDialGrid, cells_hold_the_square_a_gap_and_two_label_lines_at_the_text_scale) {
  const QuickDialGrid plain = quickDialGridFor(250, 1);
  EXPECT_NEAR(plain.labelHeight, 2 * 1.2 * 11, 1e-9);
  EXPECT_NEAR(plain.cellHeight, 64 + 6 + 26.4, 1e-9);
  const QuickDialGrid large = quickDialGridFor(250, 1, 1.5);
  EXPECT_NEAR(large.labelHeight, 2 * 1.2 * 16.5, 1e-9);
  EXPECT_NEAR(large.cellHeight, 64 + 6 + 39.6, 1e-9);
}

struct ArrangementCase {
  const char* name;
  int links;
  double width;
  int emptyCells;
  // Row by row from the bottom, left to right; -1 for an empty cell.
  std::vector<std::vector<int>> rowsFromBottom;
};

// Links fill from the bottom right leftwards, then upwards. Five links in three columns need two
// rows with six cells, so one cell at the top left stays empty.
TEST(QuickDialGrid, the_first_link_sits_bottom_right_and_empty_cells_fill_the_top_row) {
  const ArrangementCase cases[] = {
      {"five in three columns", 5, 250, 1, {{2, 1, 0}, {-1, 4, 3}}},
      {"six in three columns", 6, 250, 0, {{2, 1, 0}, {5, 4, 3}}},
      {"one in three columns", 1, 250, 2, {{-1, -1, 0}}},
      {"three in one column", 3, 90, 0, {{0}, {1}, {2}}},
      {"none", 0, 250, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QuickDialGrid grid = quickDialGridFor(c.width, c.links);
    EXPECT_EQ(grid.leadingEmptyCells, c.emptyCells);
    // Must hold before the loop, which indexes the expected rows by the grid's own row count.
    ASSERT_EQ(grid.rows, static_cast<int>(c.rowsFromBottom.size()));
    for (int row = 0; row < grid.rows; ++row) {
      std::vector<int> shown;
      for (const auto& link : grid.rowFromBottom(row)) shown.push_back(link.value_or(-1));
      EXPECT_EQ(shown, c.rowsFromBottom[static_cast<std::size_t>(row)]) << "row " << row;
    }
  }
  // Read from the top left, the five are shown newest last.
  const QuickDialGrid five = quickDialGridFor(250, 5);
  // Cells count from the top left: of six cells, cell 1 holds link 6 - 1 - 1 = 4. Cell 0 would
  // hold link 5, which does not exist, so it is empty.
  std::vector<int> cells;
  for (int cell = 0; cell < 6; ++cell) cells.push_back(five.linkAtCell(cell).value_or(-1));
  EXPECT_EQ(cells, (std::vector<int>{-1, 4, 3, 2, 1, 0}));
}

struct TileCase {
  const char* url;
  std::optional<std::string> title;
  std::optional<std::string> letter;
  const char* label;
};

TEST(QuickDialTile, the_mark_is_a_letter_only_for_site_labels_without_dots_and_the_label_prefers_the_title) {
  const TileCase cases[] = {
      {"http://192.168.1.5:8080/", std::nullopt, std::nullopt, "192.168.1.5"},
      {"http://127.0.0.1:3000/", std::nullopt, std::nullopt, "127.0.0.1"},
      {"http://localhost:3000/", std::nullopt, "L", "localhost"},
      {"https://www.example.com/docs", std::nullopt, "E", "example.com"},
      {"https://docs.example.org/", "Team docs", "E", "Team docs"},
      {"https://www.example.com/", "", "E", "example.com"},
      {"http://devbox:8080/", std::nullopt, "D", "devbox"},
      {"not an address", std::nullopt, std::nullopt, "not an address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const QuickDialTileLook look = quickDialTileLook(dial(c.url, c.title), 64, lightScheme());
    EXPECT_EQ(look.letter, c.letter);
    EXPECT_EQ(look.labelText, c.label);
  }
}

struct HueCase {
  const char* label;
  int hue;
};

// The values fit h = h * 31 + unit, kept to 24 bits and then taken modulo 360: `ab` gives 97 * 31
// + 98 = 3105, and 3105 mod 360 = 225. A different hash would give existing links other colours.
TEST(QuickDialTile, hues_hash_utf16_units_within_24_bits) {
  const HueCase cases[] = {
      {"a", 97},
      {"ab", 225},
      // Past 2^24 the hash wraps before the degrees are taken (130 without).
      {"zzzzz", 34},
      // A surrogate pair counts as its two units (352 by code point).
      {"\xF0\x9F\x98\x80", 259},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(quickDialHue(c.label, "https://ignored.example/"), c.hue);
  }
  // An empty label hashes the address instead.
  EXPECT_EQ(quickDialHue("", "ab"), 225);
}

struct HslCase {
  double hue, saturation, lightness;
  Argb color;
};

// Channels are rounded to the nearest step: lightness 0.25 at full saturation gives green 0.5 *
// 255 = 127.5, stored as 128 (0x80). Hue 360 is the same as hue 0.
TEST(QuickDialTile, hsl_colours_convert_as_css_does) {
  const HslCase cases[] = {
      {0, 1, 0.5, 0xFFFF0000u},   {120, 1, 0.25, 0xFF008000u}, {240, 0.5, 0.5, 0xFF4040BFu},
      {0, 0, 0.9, 0xFFE6E6E6u},   {360, 1, 0.5, 0xFFFF0000u},  {300, 0.55, 0.78, 0xFFE6A8E6u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hue);
    EXPECT_EQ(hslColor(c.hue, c.saturation, c.lightness), c.color);
  }
}

double lightnessOf(Argb color) {
  const double r = ((color >> 16) & 0xFF) / 255.0, g = ((color >> 8) & 0xFF) / 255.0, b = (color & 0xFF) / 255.0;
  return (std::max({r, g, b}) + std::min({r, g, b})) / 2;
}

TEST(QuickDialTile, icon_bytes_put_the_tile_on_white_or_the_highest_container_and_only_drawable_kinds_count) {
  // The signature is followed by zeros alone, so the kind has to be told from the start of the
  // data. The zeros reach the blob because bytesOf gets a std::string, whose length counts them.
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(24, '\0');
  struct IconCase {
    const char* name;
    std::optional<Blob> bytes;
    std::optional<std::string> kind;
    bool onPlainSurface;
  };
  // Empty bytes count as no icon, while unknown bytes still get the plain surface although there
  // is no kind to draw.
  const IconCase cases[] = {
      {"no bytes", std::nullopt, std::nullopt, false},
      {"empty bytes", Blob{}, std::nullopt, false},
      {"png", bytesOf(png), "png", true},
      {"svg", bytesOf("<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>"), "svg", true},
      {"unknown bytes", bytesOf("not an image at all"), std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PinnedLink link = dial("https://example.com/");
    link.localIconBytes = c.bytes;
    const QuickDialTileLook light = quickDialTileLook(link, 64, lightScheme());
    const QuickDialTileLook dark = quickDialTileLook(link, 64, darkScheme());
    EXPECT_EQ(light.iconKind, c.kind);
    if (c.onPlainSurface) {
      EXPECT_EQ(light.background, 0xFFFFFFFFu);
      EXPECT_EQ(dark.background, darkScheme().surfaceContainerHighest);
    } else {
      EXPECT_EQ(light.background, hslColor(light.hue, 0.45, 0.90));
      EXPECT_EQ(dark.background, hslColor(dark.hue, 0.30, 0.24));
    }
    // The mark reads on either: light on dark tiles, dark on light ones.
    EXPECT_EQ(dark.markColor, hslColor(dark.hue, 0.55, 0.78));
    EXPECT_EQ(light.markColor, hslColor(light.hue, 0.50, 0.32));
    // The marks are made with lightness 0.78 and 0.32, so these bounds leave room for rounding to
    // 8 bits.
    EXPECT_GT(lightnessOf(dark.markColor), 0.7);
    EXPECT_LT(lightnessOf(light.markColor), 0.4);
  }
}

// The expected shares of the tile are 0.24 for the corner, 0.14 for the inset, 0.42 for the letter
// and 0.40 for the globe.
TEST(QuickDialTile, shapes_scale_with_the_tile) {
  const QuickDialTileLook look = quickDialTileLook(dial("https://example.com/"), 50, lightScheme());
  EXPECT_NEAR(look.cornerRadius, 12, 1e-9);
  EXPECT_NEAR(look.iconInset, 7, 1e-9);
  EXPECT_NEAR(look.letterSize, 21, 1e-9);
  EXPECT_NEAR(look.globeSize, 20, 1e-9);
}

struct BadgeCase {
  const char* name;
  std::string userId;
  std::int64_t version;
  bool dialPinned;
  double tileSize;
  // Kinds in drawing order with their left edges.
  std::vector<std::pair<QuickDialBadgeKind, double>> badges;
};

TEST(QuickDialTile, pinned_and_local_only_badges_sit_at_the_bottom_right_and_side_by_side_when_both_show) {
  // A badge is 0.28 of the tile, here 17.92, and reaches 4 past the right and bottom edges: 64 + 4
  // - 17.92 = 50.08. Of two, the local-only one starts at 64 - 2 * 17.92 = 28.16 and ends at
  // 46.08, which leaves a gap of 4.
  const double s = 0.28 * 64;
  const BadgeCase cases[] = {
      {"account link", "u1", 3, false, 64, {}},
      {"pinned", "u1", 3, true, 64, {{QuickDialBadgeKind::pinned, 68 - s}}},
      {"signed out", "local", 3, false, 64, {{QuickDialBadgeKind::localOnly, 68 - s}}},
      {"never accepted", "u1", 0, false, 64, {{QuickDialBadgeKind::localOnly, 68 - s}}},
      {"both", "local", 0, true, 64,
       {{QuickDialBadgeKind::localOnly, 64 - 2 * s}, {QuickDialBadgeKind::pinned, 68 - s}}},
      // A small tile keeps badges at 16.
      {"both on a small tile", "local", 0, true, 40,
       {{QuickDialBadgeKind::localOnly, 40 - 32}, {QuickDialBadgeKind::pinned, 44 - 16}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PinnedLink link = dial("https://example.com/", std::nullopt, c.userId, c.version);
    if (c.dialPinned) link.dialPinnedAtMs = 5000;
    const QuickDialTileLook look = quickDialTileLook(link, c.tileSize, lightScheme());
    ASSERT_EQ(look.badges.size(), c.badges.size());
    // The floor of 16 applies to tiles below about 57: 0.28 * 40 = 11.2 becomes 16, so the two
    // badges there start at 8 and 28.
    const double size = std::max(0.28 * c.tileSize, 16.0);
    for (std::size_t i = 0; i < c.badges.size(); ++i) {
      const QuickDialBadge& badge = look.badges[i];
      EXPECT_EQ(badge.kind, c.badges[i].first);
      EXPECT_NEAR(badge.left, c.badges[i].second, 1e-9);
      EXPECT_NEAR(badge.top, c.tileSize + 4 - size, 1e-9);
      EXPECT_NEAR(badge.size, size, 1e-9);
      EXPECT_NEAR(badge.padding, std::max(0.07 * size, 0.75), 1e-9);
      EXPECT_NEAR(badge.iconSize, 0.56 * size, 1e-9);
    }
    if (look.badges.size() == 2) {
      EXPECT_LT(look.badges[0].left + look.badges[0].size, look.badges[1].left) << "the two overlap";
      EXPECT_EQ(look.badges[1].background, lightScheme().primary);
      EXPECT_NE(look.badges[0].background, look.badges[1].background);
    }
  }
}

// Lines as a face whose glyphs are 0.6 of the point size wide would need
// them, breaking anywhere.
int monospacedLines(const std::string& text, double points, double width) {
  const double perLine = std::floor(width / (0.6 * points));
  return static_cast<int>(std::ceil(static_cast<double>(text.size()) / perLine));
}

TEST(QuickDialTile, a_label_drops_to_10_points_only_when_11_needs_a_third_line) {
  // 72 wide: 10 characters a line at 11 points, 12 at 10.
  struct LabelCase {
    const char* text;
    double points;
  };
  const LabelCase cases[] = {
      {"Docs", 11},
      {"exactly twenty chars", 11},
      {"twenty-two characters!", 10},
      {"far too long to fit in two lines at either size", 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // At 11 points 22 characters need 22 / 10, rounded up to 3 lines; at 10 points 22 / 12 gives
    // 2, so the smaller size is taken. The longest text, 47 characters, still needs 4 lines at 10
    // and stays there.
    EXPECT_EQ(quickDialLabelPoints(c.text, 72, monospacedLines), c.points);
  }
}

}  // namespace
}  // namespace vessa
