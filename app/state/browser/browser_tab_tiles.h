#pragma once

// What the tab strip decides without GTK: the tile data of each tab, the
// tile to reveal after a rebuild, and the glyph a tile's icon well shows.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/sql/sql_value.h"
#include "domain/browser/browser_tab_policy.h"

namespace vessa {

struct BrowserTabTileData {
  std::string siteKey, label;
  std::optional<std::string> title;
  // Empty when the tab has none.
  std::string faviconOrigin;
  bool tunnel = false, active = false, loading = false, crashed = false;
  bool operator==(const BrowserTabTileData&) const = default;
};

// One tile per tab, in tab order.
std::vector<BrowserTabTileData> browserTabTiles(const BrowserTabsModel& model);

// Remembers the tile revealed last, so a rebuild scrolls only when another
// tab became active, and the same tab is revealed again once it was not.
class BrowserTabRevealTracker {
 public:
  // The key to scroll into view after this rebuild, if any.
  std::optional<std::string> next(const std::vector<BrowserTabTileData>& tiles);
  const std::optional<std::string>& lastRevealed() const { return lastRevealed_; }

 private:
  std::optional<std::string> lastRevealed_;
};

struct BrowserTabGlyph {
  enum class Kind { hostIcon, image, letter };
  Kind kind = Kind::letter;
  // For `letter`.
  std::string letter;
  bool operator==(const BrowserTabGlyph&) const = default;
};

// The label's first user-perceived character in upper case once trimmed;
// "?" for a blank label.
std::string browserTabLetter(std::string_view label);

// A tunnel shows the host icon and never an icon fetched from its tunnel's
// origin; otherwise non-empty icon bytes show as a picture (the view falls
// back to the letter when they do not decode).
BrowserTabGlyph browserTabGlyph(const BrowserTabTileData& tile, const std::optional<Blob>& favicon);

// Whether the tile asks for a favicon at all.
bool browserTabWantsFavicon(const BrowserTabTileData& tile);

}  // namespace vessa
