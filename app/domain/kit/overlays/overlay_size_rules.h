#pragma once

namespace vessa {

// The window as a view sees it, in logical pixels: its size and the system's
// safe paddings (the top one both logical and as the window's physical
// padding), the keyboard inset and the interface scale.
struct WindowMetrics {
  double width = 0;
  double height = 0;
  double safeTop = 0, safeLeft = 0, safeRight = 0, safeBottom = 0;
  double physicalTop = 0;
  double devicePixelRatio = 1;
  double uiScale = 1;
  double keyboardInset = 0;
};

// One width separates the narrow layout from the wide one.
inline constexpr double wideLayoutWidth = 750;

// The gap that keeps content above the system's bottom inset.
double bottomGapFor(double bottomInset);

double overlayPaddingFor(double width);
double overlayHorizontalMarginFor(double width);
// A maximum, not a sum: the safe area may stand in for the margin.
double overlayHorizontalMarginWithSafeArea(const WindowMetrics& window);
double sheetBottomGap(const WindowMetrics& window);
double sheetTopInset(const WindowMetrics& window);
double sheetMaxHeight(const WindowMetrics& window);
double dialogMaxContentHeight(const WindowMetrics& window);
double overlayPanelMaxWidth(const WindowMetrics& window);
// The width the panel's content sees, without the side safe paddings.
double overlayContentWidth(const WindowMetrics& window);

// Whether the title and description scroll with the content: only in a
// height-filling sheet whose content has a scroll view of its own.
bool overlayHeaderScrolls(bool titleScrolls, bool fillsHeight, bool hasContent, bool expandContent);

// Columns of the usage grid and the width of each box.
struct UsageGridLayout {
  int columns = 1;
  double boxWidth = 0;
};
UsageGridLayout usageGridLayout(double width);

}  // namespace vessa
