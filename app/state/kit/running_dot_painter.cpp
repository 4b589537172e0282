/*
 * Paints a status dot as two filled discs, the larger ring disc first so that its rim stays
 * visible: size 8 gives radii 5.5 and 4.
 */
#include "state/kit/running_dot_painter.h"

#include <cairo.h>

#include <cmath>

#include "state/kit/kit_paint.h"

namespace vessa {

void paintRunningDot(cairo_t* cr, double centreX, double centreY, double size, Argb success, Argb ring) {
  cairo_save(cr);
  setSourceArgb(cr, ring);
  cairo_arc(cr, centreX, centreY, size / 2 + runningDotRing, 0, 2 * M_PI);
  cairo_fill(cr);
  setSourceArgb(cr, success);
  cairo_arc(cr, centreX, centreY, size / 2, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_restore(cr);
}

}  // namespace vessa
