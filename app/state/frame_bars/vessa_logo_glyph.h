#pragma once

// The product's logo glyph, "icons/logo_glyph.png" under the assets
// directory, drawn in one colour.

#include <filesystem>

#include "state/kit/kit_paint.h"

typedef struct _cairo_surface cairo_surface_t;

namespace vessa {

// The glyph of `assets`, read once per directory; null when the file is
// missing or unreadable (logged once). Main thread only, as Cairo surfaces
// are.
cairo_surface_t* vessaLogoGlyph(const std::filesystem::path& assets);

// A square of `size` at the origin: the glyph's shape in `color`, its own
// colours replaced. Draws nothing without a glyph.
void paintVessaLogoGlyph(cairo_t* cr, cairo_surface_t* glyph, double size, Argb color);

}  // namespace vessa
