/*
 * Draws the folded card as a tinted rounded box with an icon at either end and the label between
 * them. Painting asks the measuring function for its height, so the box matches what a host
 * reserved from the same theme.
 */
#include "state/work_runs/collapsed_run_card_face.h"

#include <cairo.h>

#include <algorithm>

#include "state/kit/kit_paint.h"
#include "theme/status_colors.h"

namespace vessa {
namespace {

constexpr double glyphSize = 15;
constexpr double paddingX = 10;
constexpr double paddingY = 6;
constexpr double gap = 6;

KitTextStyle labelStyle(const AppTheme& theme) { return KitTextStyle{theme.fontFamily, 12, 400, 0}; }

}  // namespace

// A fixed sample word stands in for the real text, which is held to one line, so the height
// depends on the theme alone. A label 18 high gives 18 + 12 = 30; one of 14 gives way to the icon,
// 15 + 12 = 27.
double measureCollapsedRunCard(const AppTheme& theme) {
  ScratchContext scratch;
  KitText label(scratch.cr, "Show", labelStyle(theme));
  return std::max(glyphSize, label.height()) + 2 * paddingY;
}

void paintCollapsedRunCard(cairo_t* cr, const std::string& text, double width, const AppTheme& theme) {
  const auto& scheme = theme.colorScheme;
  // A scheme without a container colour tints towards the primary itself.
  Argb tint = scheme.primaryContainer != 0 ? scheme.primaryContainer : scheme.primary;
  double height = measureCollapsedRunCard(theme);
  roundedRectangle(cr, KitRect{0, 0, width, height}, 4);
  setSourceArgb(cr, lerpColor(scheme.surface, tint, 0.33));
  cairo_fill(cr);
  Argb color = scheme.onSurfaceVariant;
  auto unfold = KitText::icon(cr, KitIcon::unfoldMore, glyphSize);
  unfold.paint(cr, paddingX, (height - unfold.height()) / 2, color);
  auto expand = KitText::icon(cr, KitIcon::expandMore, glyphSize);
  double expandX = width - paddingX - glyphSize;
  expand.paint(cr, expandX, (height - expand.height()) / 2, color);
  double textX = paddingX + glyphSize + gap;
  KitText label(cr, text, labelStyle(theme));
  // At width 200 the right icon starts at 175 and the text at 31, which leaves 175 - 6 - 31 = 138.
  // Below 63 the floor of 1 keeps the width positive.
  label.setWidth(std::max(1.0, expandX - gap - textX), 1);
  label.paint(cr, textX, (height - label.height()) / 2, color);
}

}  // namespace vessa
