#include "domain/kit/overlays/overlay_size_rules.h"

#include <algorithm>

namespace vessa {

double bottomGapFor(double b) {
  if (b <= 40) return std::max(8.0, 0.75 * b + 2);
  if (b >= 55.5 && b <= 56) return 24;
  return b + 8;
}

double overlayPaddingFor(double width) { return width >= wideLayoutWidth ? 25 : 16; }

double overlayHorizontalMarginFor(double width) { return width >= wideLayoutWidth ? 72 : 16; }

double overlayHorizontalMarginWithSafeArea(const WindowMetrics& window) {
  double safe = std::max(std::max(window.safeLeft, 0.0), std::max(window.safeRight, 0.0));
  return std::max(overlayHorizontalMarginFor(window.width), safe);
}

double sheetBottomGap(const WindowMetrics& window) { return bottomGapFor(window.safeBottom); }

double sheetTopInset(const WindowMetrics& window) {
  double ratio = window.devicePixelRatio > 0 ? window.devicePixelRatio : 1;
  double scale = window.uiScale > 0 ? window.uiScale : 1;
  double systemTop = window.physicalTop / ratio / scale;
  return systemTop + (window.height >= 500 ? 60 : 8);
}

double sheetMaxHeight(const WindowMetrics& window) {
  return std::max(0.0, window.height - sheetTopInset(window) - sheetBottomGap(window) - window.keyboardInset);
}

double dialogMaxContentHeight(const WindowMetrics& window) {
  return std::max(0.0, window.height - window.safeTop - 72 - bottomGapFor(window.safeBottom) - 50);
}

double overlayPanelMaxWidth(const WindowMetrics& window) {
  return std::max(0.0, std::min(900.0, window.width - 2 * overlayHorizontalMarginWithSafeArea(window)));
}

double overlayContentWidth(const WindowMetrics& window) {
  return std::max(0.0, window.width - std::max(window.safeLeft, 0.0) - std::max(window.safeRight, 0.0));
}

UsageGridLayout usageGridLayout(double width) {
  int columns = width >= 520 ? 2 : 1;
  return {columns, (width - (columns - 1) * 28.0) / columns};
}

bool overlayHeaderScrolls(bool titleScrolls, bool fillsHeight, bool hasContent, bool expandContent) {
  return titleScrolls && fillsHeight && hasContent && !expandContent;
}

}  // namespace vessa
