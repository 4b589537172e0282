#pragma once

#include <optional>
#include <string>
#include <vector>

#include "state/kit/kit_paint.h"
#include "theme/app_theme.h"

namespace vessa {

// One category of a turn's work header.
struct WorkHeaderToken {
  std::string categoryId;
  std::string label;
  // The view shows this category.
  bool selected = false;

  // "Showing " and the label when selected.
  std::string text() const;
  // What a screen reader reads for the token's button.
  std::string accessibleLabel() const;
  bool operator==(const WorkHeaderToken&) const = default;
};

// The glyph after the tokens: the view as it stands, or, under a filter,
// the action that shows everything again.
enum class WorkHeaderViewIcon { all, collapsed, showAllAction };

// What a work header shows; the painter and the view draw only this.
struct WorkHeaderFace {
  // Empty: `summaryText` stands alone.
  std::vector<WorkHeaderToken> tokens;
  std::string summaryText;
  // Tokens are buttons.
  bool tokensInteractive = false;
  WorkHeaderViewIcon viewIcon = WorkHeaderViewIcon::all;
  bool tuneShown = false;
  std::optional<std::string> statusText;
  // The status tells of a question shown through the filter.
  bool statusIsPrimary = false;
  bool operator==(const WorkHeaderFace&) const = default;
};

// The line under a filtered header: a question passing the filter wins over
// the count of running hidden calls; nothing when neither applies.
std::optional<std::string> soloStatusText(bool questionShown, int runningHidden);

// Where the painter puts each part of a header at a width.
struct WorkHeaderLayout {
  enum class Part { token, separator, summary, viewIcon, tune };
  struct Item {
    Part part;
    // The token's index for tokens and separators.
    int index = 0;
    KitRect rect;
  };
  std::vector<Item> items;
  std::optional<KitRect> status;
  double height = 0;

  // The item a tap at (x, y) lands on.
  const Item* hit(double x, double y) const;
};

KitIcon workHeaderViewGlyph(WorkHeaderViewIcon icon);
WorkHeaderLayout layoutWorkHeader(const WorkHeaderFace& face, double width, const AppTheme& theme);
void paintWorkHeader(cairo_t* cr, const WorkHeaderFace& face, double width, const AppTheme& theme);
// Paints with a layout `layoutWorkHeader` gave for the same face, width and theme.
void paintWorkHeader(cairo_t* cr, const WorkHeaderFace& face, const WorkHeaderLayout& layout, double width,
                     const AppTheme& theme);

}  // namespace vessa
