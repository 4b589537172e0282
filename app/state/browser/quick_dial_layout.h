#pragma once

// The quick dial of the web home page as numbers and colours: how its grid
// fills a width and how one tile looks. The view only draws what this says;
// text it cannot measure here comes in through a function the view passes.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "database/tables/pinned_links.h"
#include "theme/color_scheme.h"

namespace vessa {

inline constexpr double kQuickDialColumnGap = 16;
inline constexpr double kQuickDialRowGap = 24;
// Between a tile's square and its label.
inline constexpr double kQuickDialLabelGap = 6;
inline constexpr double kQuickDialLabelPoints = 11;
inline constexpr double kQuickDialSmallLabelPoints = 10;
inline constexpr double kQuickDialLabelLineHeight = 1.2;
inline constexpr double kQuickDialLabelLetterSpacing = 0.1;

// The grid for one width: the list shown newest last, after enough empty
// cells that the bottom row is full, so the first link is the bottom-right
// tile and older links lie above it.
struct QuickDialGrid {
  int columns = 1;
  // Each column's share of the width.
  double cellWidth = 0;
  // The tile's square, at most 64.
  double tileSize = 0;
  // Two lines of the label at the text scale.
  double labelHeight = 0;
  double cellHeight = 0;
  int leadingEmptyCells = 0;
  int rows = 0;
  int linkCount = 0;

  bool operator==(const QuickDialGrid&) const = default;

  // The index of the link in a cell, counted row by row from the top left;
  // none for an empty cell or one past the end.
  std::optional<int> linkAtCell(int cell) const;
  // The links of one row, left to right, with row 0 at the bottom.
  std::vector<std::optional<int>> rowFromBottom(int row) const;
};

QuickDialGrid quickDialGridFor(double width, int linkCount, double textScale = 1);

// The link's site label, or its address when that is empty, hashed over its
// UTF-16 units into degrees: the same site keeps its colour everywhere.
int quickDialHue(const std::string& siteLabel, const std::string& url);

// Six-digit colour of a hue in degrees, saturation and lightness in 0..1.
Argb hslColor(double hue, double saturation, double lightness);

enum class QuickDialBadgeKind { pinned, localOnly };

// A round badge, placed from the top left of the tile's square.
struct QuickDialBadge {
  QuickDialBadgeKind kind = QuickDialBadgeKind::pinned;
  double left = 0;
  double top = 0;
  double size = 0;
  double padding = 0;
  double iconSize = 0;
  Argb background = 0;
  Argb foreground = 0;

  bool operator==(const QuickDialBadge&) const = default;
};

struct QuickDialTileLook {
  std::string siteLabel;
  // The mark when the label names a site without dots; none shows a globe.
  std::optional<std::string> letter;
  int hue = 0;
  Argb markColor = 0;
  Argb background = 0;
  // The stored icon's sniffed kind when the view can draw it (SVG or a
  // raster the engine decodes); the mark stays when it fails to.
  std::optional<std::string> iconKind;
  double cornerRadius = 0;
  double iconInset = 0;
  double letterSize = 0;
  double globeSize = 0;
  std::vector<QuickDialBadge> badges;
  // The title, else the host without "www.", else the address.
  std::string labelText;

  bool operator==(const QuickDialTileLook&) const = default;
};

QuickDialTileLook quickDialTileLook(const PinnedLink& link, double tileSize, const ColorScheme& scheme);

// The text under a tile, before any choice of size.
std::string quickDialLabelText(const PinnedLink& link);

// How many lines a text takes at a point size in a width, as the view lays
// it out (its face, scale, direction and locale).
using QuickDialLineCount = std::function<int(const std::string& text, double points, double width)>;

// 11 points, or 10 when 11 would need more than two lines in the cell.
double quickDialLabelPoints(const std::string& text, double cellWidth, const QuickDialLineCount& lines);

}  // namespace vessa
