#include "state/frame_bars/vessa_logo_glyph.h"

#include <cairo.h>

#include <map>
#include <memory>

#include "core/c_handle.h"
#include "core/log.h"

namespace vessa {

cairo_surface_t* vessaLogoGlyph(const std::filesystem::path& assets) {
  using SurfaceOwner = std::unique_ptr<cairo_surface_t, ReleaseWith<cairo_surface_destroy>>;
  static std::map<std::filesystem::path, SurfaceOwner> loaded;
  if (auto found = loaded.find(assets); found != loaded.end()) return found->second.get();
  const auto path = assets / "icons" / "logo_glyph.png";
  SurfaceOwner surface(cairo_image_surface_create_from_png(path.c_str()));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    logFailure("app bar logo", "cannot read " + path.string(),
               cairo_status_to_string(cairo_surface_status(surface.get())));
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
  cairo_scale(cr, size / width, size / height);
  setSourceArgb(cr, color);
  cairo_pattern_t* mask = cairo_pattern_create_for_surface(glyph);
  cairo_pattern_set_filter(mask, CAIRO_FILTER_GOOD);
  cairo_mask(cr, mask);
  cairo_pattern_destroy(mask);
  cairo_restore(cr);
}

}  // namespace vessa
