#pragma once

#include "theme/cam16.h"

typedef struct _cairo cairo_t;

namespace vessa {

// The ring around a running dot.
inline constexpr double runningDotRing = 1.5;

// A dot `size` across in the success colour inside a 1.5-wide ring of
// `ring`, centred on (centreX, centreY).
void paintRunningDot(cairo_t* cr, double centreX, double centreY, double size, Argb success, Argb ring);

}  // namespace vessa
