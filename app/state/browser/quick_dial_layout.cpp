/*
 * Turns a width and a number of links into grid measures, and one link into the colours, mark,
 * badges and text of its tile. quickDialGridFor fills a QuickDialGrid once, and its lookups then
 * map cells back to link indexes from those fields alone. quickDialTileLook goes from address to
 * site label to hue, and takes its colours from that hue or from the scheme. Results depend on the
 * arguments alone; no state is kept between calls.
 */
#include "state/browser/quick_dial_layout.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "core/text/utf16.h"
#include "core/text/utf8.h"
#include "domain/browser/favicon_candidates.h"
#include "domain/browser/web_address.h"
#include "domain/browser/web_uri.h"
#include "state/browser/pinned_links.h"

namespace vessa {

namespace {

constexpr double kMaxTileSize = 64;
// Works as an upper bound on a cell's width, since the column count is rounded up: 350 wide gives
// ceil(3.5) = 4 columns of (350 - 3 * 16) / 4 = 75.5.
constexpr double kColumnMinWidth = 100;
// Badges stand this far out past the square's right and bottom edges.
constexpr double kBadgeOverhang = 4;

// The bytes of the text's first code point (a lone bad byte counts as one).
std::string firstCodePoint(const std::string& text) {
  if (text.empty()) return {};
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = 1;
  if (lead >= 0xF0) length = 4;
  else if (lead >= 0xE0) length = 3;
  else if (lead >= 0xC0) length = 2;
  return text.substr(0, std::min(length, text.size()));
}

// One RGB channel from the two HSL bounds. t is wrapped by one turn at most, which is enough
// because hslColor passes a hue in 0..1 shifted by at most a third.
double hueToChannel(double p, double q, double t) {
  if (t < 0) t += 1;
  if (t > 1) t -= 1;
  if (t < 1.0 / 6) return p + (q - p) * 6 * t;
  if (t < 1.0 / 2) return q;
  if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
  return p;
}

}  // namespace

// Counts down from the highest index: with 6 links and 2 empty cells, cell 2 holds link 5 and cell
// 7 holds link 0.
std::optional<int> QuickDialGrid::linkAtCell(int cell) const {
  if (cell < leadingEmptyCells || cell >= leadingEmptyCells + linkCount) return std::nullopt;
  return linkCount - 1 - (cell - leadingEmptyCells);
}

std::vector<std::optional<int>> QuickDialGrid::rowFromBottom(int row) const {
  std::vector<std::optional<int>> links;
  if (row < 0 || row >= rows) return links;
  // Cells are numbered from the top, so the row is flipped: with 2 rows of 4 columns, row 0 starts
  // at cell 4.
  const int first = (rows - 1 - row) * columns;
  links.reserve(static_cast<std::size_t>(columns));
  for (int column = 0; column < columns; ++column) links.push_back(linkAtCell(first + column));
  return links;
}

QuickDialGrid quickDialGridFor(double width, int linkCount, double textScale) {
  QuickDialGrid grid;
  const double usable = std::max(0.0, width);
  grid.columns = std::max(1, static_cast<int>(std::ceil(usable / kColumnMinWidth)));
  grid.cellWidth = std::max(0.0, (usable - (grid.columns - 1) * kQuickDialColumnGap) / grid.columns);
  grid.tileSize = std::min(kMaxTileSize, grid.cellWidth);
  grid.labelHeight = 2 * kQuickDialLabelLineHeight * kQuickDialLabelPoints * textScale;
  grid.cellHeight = grid.tileSize + kQuickDialLabelGap + grid.labelHeight;
  grid.linkCount = std::max(0, linkCount);
  // The outer modulo turns a whole row of empty cells into none: in 4 columns, 6 links give 2
  // empty cells but 8 give (4 - 0) % 4 = 0. The sum below is then a multiple of the columns, so
  // the division is exact, and no links means no rows.
  grid.leadingEmptyCells = (grid.columns - grid.linkCount % grid.columns) % grid.columns;
  grid.rows = (grid.leadingEmptyCells + grid.linkCount) / grid.columns;
  return grid;
}

int quickDialHue(const std::string& siteLabel, const std::string& url) {
  const std::u16string units = toUtf16(siteLabel.empty() ? url : siteLabel);
  std::uint32_t hash = 0;
  // The mask keeps 24 bits, so the next hash * 31 + unit still fits in 32. For "ab" this is 97 *
  // 31 + 98 = 3105, and 3105 % 360 = 225.
  for (const char16_t unit : units) hash = (hash * 31 + unit) & 0xFFFFFF;
  return static_cast<int>(hash % 360);
}

Argb hslColor(double hue, double saturation, double lightness) {
  // fmod keeps the sign of its argument, so a turn is added: -30 becomes 330.
  const double h = std::fmod(std::fmod(hue, 360) + 360, 360) / 360;
  double red = lightness, green = lightness, blue = lightness;
  if (saturation > 0) {
    const double q = lightness < 0.5 ? lightness * (1 + saturation) : lightness + saturation - lightness * saturation;
    const double p = 2 * lightness - q;
    red = hueToChannel(p, q, h + 1.0 / 3);
    green = hueToChannel(p, q, h);
    blue = hueToChannel(p, q, h - 1.0 / 3);
  }
  auto channel = [](double value) {
    return static_cast<Argb>(std::clamp(static_cast<int>(std::lround(value * 255)), 0, 255));
  };
  return 0xFF000000u | (channel(red) << 16) | (channel(green) << 8) | channel(blue);
}

std::string quickDialLabelText(const PinnedLink& link) {
  if (link.title && !link.title->empty()) return *link.title;
  const std::string url = link.url.value_or("");
  if (auto parsed = parseWebUri(url); parsed && !parsed->host.empty()) {
    std::string host = parsed->host;
    if (host.starts_with("www.")) host.erase(0, 4);
    if (!host.empty()) return host;
  }
  return url;
}

QuickDialTileLook quickDialTileLook(const PinnedLink& link, double tileSize, const ColorScheme& scheme) {
  QuickDialTileLook look;
  const std::string url = link.url.value_or("");
  const bool dark = scheme.isDark();
  look.siteLabel = siteLabelForUrl(url);
  if (!look.siteLabel.empty() && look.siteLabel.find('.') == std::string::npos) {
    look.letter = upperCaseText(firstCodePoint(look.siteLabel));
  }
  look.hue = quickDialHue(look.siteLabel, url);
  look.markColor = dark ? hslColor(look.hue, 0.55, 0.78) : hslColor(look.hue, 0.50, 0.32);
  const bool hasIconBytes = link.localIconBytes && !link.localIconBytes->empty();
  if (hasIconBytes) {
    look.background = dark ? scheme.surfaceContainerHighest : 0xFFFFFFFFu;
    const auto kind = sniffImageKind(std::span<const std::uint8_t>(*link.localIconBytes));
    // Bytes of an unknown or undrawable kind leave iconKind empty, yet keep the background chosen
    // for an icon.
    if (kind && (*kind == "svg" || isEngineDecodableImage(kind))) look.iconKind = kind;
  } else {
    look.background = dark ? hslColor(look.hue, 0.30, 0.24) : hslColor(look.hue, 0.45, 0.90);
  }
  look.cornerRadius = 0.24 * tileSize;
  look.iconInset = 0.14 * tileSize;
  look.letterSize = 0.42 * tileSize;
  look.globeSize = 0.4 * tileSize;

  const double size = std::max(0.28 * tileSize, 16.0);
  const bool pinned = link.dialPinnedAtMs.has_value();
  const bool localOnly = isLocalOnlyDial(link);
  auto badgeAt = [&](QuickDialBadgeKind kind, double right) {
    QuickDialBadge badge;
    badge.kind = kind;
    badge.size = size;
    badge.padding = std::max(0.07 * size, 0.75);
    badge.iconSize = 0.56 * size;
    badge.left = right - size;
    badge.top = tileSize + kBadgeOverhang - size;
    const bool accent = kind == QuickDialBadgeKind::pinned;
    badge.background = accent ? scheme.primary : scheme.surfaceContainerHighest;
    badge.foreground = accent ? scheme.onPrimary : scheme.onSurfaceVariant;
    return badge;
  };
  if (localOnly) {
    // Beside a pinned badge this one ends a badge's width inside the square: for a tile of 64
    // (badge 17.92) its right edge is 46.08 and the pinned badge starts at 50.08, a gap equal to
    // the overhang.
    look.badges.push_back(
        badgeAt(QuickDialBadgeKind::localOnly, pinned ? tileSize - size : tileSize + kBadgeOverhang));
  }
  if (pinned) look.badges.push_back(badgeAt(QuickDialBadgeKind::pinned, tileSize + kBadgeOverhang));
  look.labelText = quickDialLabelText(link);
  return look;
}

double quickDialLabelPoints(const std::string& text, double cellWidth, const QuickDialLineCount& lines) {
  // Only the normal size is measured, so a text too long even for the small size still gets the
  // small one. Without a measuring function the normal size stands.
  if (lines && lines(text, kQuickDialLabelPoints, cellWidth) > 2) return kQuickDialSmallLabelPoints;
  return kQuickDialLabelPoints;
}

}  // namespace vessa
