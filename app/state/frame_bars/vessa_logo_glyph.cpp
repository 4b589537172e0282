/*
 * Loads the logo image once per directory, keeps it for the life of the process, and paints its
 * alpha as a stencil.
 */
#include "state/frame_bars/vessa_logo_glyph.h"

#include <cairo.h>

#include <map>
#include <memory>

#include "core/base/log.h"
#include "theme/cairo_owned.h"

namespace vessa {

cairo_surface_t* vessaLogoGlyph(const std::filesystem::path& assets) {
  static std::map<std::filesystem::path, CairoSurfacePtr> loaded;
  if (auto found = loaded.find(assets); found != loaded.end()) return found->second.get();
  const auto path = assets / "icons" / "logo_glyph.png";
  CairoSurfacePtr surface(cairo_image_surface_create_from_png(path.c_str()));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    logFailure("app bar logo", "cannot read " + path.string(),
               cairo_status_to_string(cairo_surface_status(surface.get())));
    // The failure is stored as null, so later calls find the entry and neither read nor log again.
    surface.reset();
  }
  return loaded.emplace(assets, std::move(surface)).first->second.get();
}

void paintVessaLogoGlyph(cairo_t* cr, cairo_surface_t* glyph, double size, Argb color) {
  if (glyph == nullptr) return;
  const int width = cairo_image_surface_get_width(glyph);
  const int height = cairo_image_surface_get_height(glyph);
  if (width <= 0 || height <= 0) return;
  cairo_save(cr);
  // The axes scale separately: a 200 by 100 image at size 20 gets factors 0.1 and 0.2 and fills
  // the square.
  cairo_scale(cr, size / width, size / height);
  setSourceArgb(cr, color);
  const CairoPatternPtr mask(cairo_pattern_create_for_surface(glyph));
  cairo_pattern_set_filter(mask.get(), CAIRO_FILTER_GOOD);
  cairo_mask(cr, mask.get());
  cairo_restore(cr);
}

}  // namespace vessa
