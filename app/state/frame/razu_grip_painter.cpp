#include "state/frame/razu_grip_painter.h"

#include <cairo.h>

#include <cmath>
#include <numbers>

#include "theme/app_theme.h"

namespace vessa {
namespace {

double between(double rest, double dragging, double dragged) { return rest + (dragging - rest) * dragged; }

}  // namespace

RazuGripLook razuGripLook(double dragged, bool dragging, bool enabled, const AppTheme& theme) {
  const auto& scheme = theme.colorScheme;
  RazuGripLook look;
  look.dotSize = between(3.5, 4, dragged);
  look.dotGap = between(2.4, 2.8, dragged);
  look.boxHeight = between(48, 52, dragged);
  if (dragging) {
    look.color = scheme.primary;
    look.opacity = 0.82;
  } else if (enabled) {
    look.color = scheme.onSurfaceVariant;
    look.opacity = 0.7;
  } else {
    look.color = scheme.outlineVariant;
    look.opacity = 0.78;
  }
  return look;
}

void paintRazuDividerGrip(cairo_t* cr, double height, const RazuGripLook& look) {
  // Each dot keeps its gap above and below; the column sits in the middle
  // of the box, which sits in the middle of the grip.
  const double pitch = look.dotSize + 2 * look.dotGap;
  const double top = (height - look.boxHeight) / 2 + (look.boxHeight - 3 * pitch) / 2;
  setSourceArgb(cr, look.color, look.opacity);
  for (int dot = 0; dot < 3; ++dot) {
    const double centreY = top + dot * pitch + pitch / 2;
    cairo_new_sub_path(cr);
    cairo_arc(cr, kRazuGripWidth / 2, centreY, look.dotSize / 2, 0, 2 * std::numbers::pi);
  }
  cairo_fill(cr);
}

}  // namespace vessa
