/*
 * Turns the tabs model into plain values for the tab strip. browserTabTiles() builds the tiles,
 * the tracker picks which one to scroll to, and browserTabGlyph() picks the icon, falling back to
 * a letter.
 */
#include "state/browser/browser_tab_tiles.h"

#include <algorithm>

#include "core/text/text_trim.h"
#include "core/text/utf8.h"
#include "domain/terminal/grapheme_clusters.h"

namespace vessa {

std::vector<BrowserTabTileData> browserTabTiles(const BrowserTabsModel& model) {
  std::vector<BrowserTabTileData> tiles;
  tiles.reserve(model.tabs.size());
  for (const auto& tab : model.tabs) {
    tiles.push_back(BrowserTabTileData{.siteKey = tab.siteKey,
                                       .label = siteLabelForKey(tab.siteKey),
                                       .title = tab.title,
                                       .faviconOrigin = tab.faviconOrigin.value_or(""),
                                       .tunnel = isTunnelSiteKey(tab.siteKey),
                                       .active = model.activeSiteKey == tab.siteKey,
                                       .loading = model.isLoading(tab.siteKey),
                                       .crashed = tab.crashed});
  }
  return tiles;
}

std::optional<std::string> BrowserTabRevealTracker::next(const std::vector<BrowserTabTileData>& tiles) {
  const auto active = std::ranges::find_if(tiles, &BrowserTabTileData::active);
  if (active == tiles.end()) {
    // Forgetting the key lets the same tab be revealed again: active "a" gives "a", the next
    // rebuild gives nothing, none active resets, and "a" then gives "a" once more.
    lastRevealed_.reset();
    return std::nullopt;
  }
  if (lastRevealed_ == active->siteKey) return std::nullopt;
  lastRevealed_ = active->siteKey;
  return lastRevealed_;
}

std::string browserTabLetter(std::string_view label) {
  const std::string_view trimmed = trimWhiteSpace(label);
  if (trimmed.empty()) return "?";
  std::string first;
  forEachGraphemeCluster(trimmed, [&](std::string_view cluster) {
    first = std::string(cluster);
    // Stops the walk after the first cluster, so later ones do not overwrite it.
    return false;
  });
  return upperCaseText(first);
}

bool browserTabWantsFavicon(const BrowserTabTileData& tile) { return !tile.tunnel && !tile.faviconOrigin.empty(); }

BrowserTabGlyph browserTabGlyph(const BrowserTabTileData& tile, const std::optional<Blob>& favicon) {
  if (tile.tunnel) return {.kind = BrowserTabGlyph::Kind::hostIcon};
  // Missing and empty bytes both fall through to the letter.
  if (browserTabWantsFavicon(tile) && favicon && !favicon->empty()) return {.kind = BrowserTabGlyph::Kind::image};
  return {.kind = BrowserTabGlyph::Kind::letter, .letter = browserTabLetter(tile.label)};
}

}  // namespace vessa
