#pragma once

#include "state/kit/kit_paint.h"

namespace vessa {

// The progress glyph at `size`, turned about its centre by phase × 360°.
void paintPulseSpinner(cairo_t* cr, double size, Argb color, double phase);
// The 2-high progress line: the track, and a band 45 % of the width sweeping
// across it once per period (none when stalled).
void paintSweep(cairo_t* cr, double width, double height, Argb color, Argb track, double phase, bool stalled);

// A glyph at `size`, scaled by `scale` about its centre, at `opacity`.
void paintBreathingIcon(cairo_t* cr, KitIcon icon, double size, Argb color, double scale, double opacity);

}  // namespace vessa
