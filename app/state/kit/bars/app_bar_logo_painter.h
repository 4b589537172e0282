#pragma once

#include "state/kit/kit_paint.h"

namespace vessa {

// The product mark: two rounded links, one through the other, in a square
// of `size` with its top left at the origin, all in `color`.
void paintVessaAppBarLogo(cairo_t* cr, double size, Argb color);

}  // namespace vessa
