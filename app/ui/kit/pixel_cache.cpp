#include "ui/kit/pixel_cache.h"

#include <cairo.h>
#include <gdk/gdk.h>

#include <cstdlib>

namespace vessa::ui {

namespace {

// Only translated: the cache's pixels land on whole pixels.
bool unscaled(cairo_t* cr) {
  cairo_matrix_t matrix;
  cairo_get_matrix(cr, &matrix);
  double x = 1, y = 1;
  cairo_matrix_transform_distance(&matrix, &x, &y);
  return x == 1 && y == 1;
}

}  // namespace

void PixelCache::clear() {
  for (auto& surface : surfaces_) surface.reset();
  dirty_.reset();
  allDirty_ = true;
  scrolling_ = false;
}

void PixelCache::invalidateAll() { allDirty_ = true; }

void PixelCache::invalidate(const cairo_region_t* region) {
  if (allDirty_ || region == nullptr || cairo_region_is_empty(region)) return;
  if (dirty_ == nullptr) {
    dirty_.reset(cairo_region_copy(region));
  } else {
    cairo_region_union(dirty_.get(), region);
  }
}

void PixelCache::draw(cairo_t* cr, GdkWindow* window, int width, int height, int canvasY,
                      const std::function<void(cairo_t*)>& paint) {
  if (width <= 0 || height <= 0) return;
  const int scale = gdk_window_get_scale_factor(window);
  if (surfaces_[0] == nullptr || width != width_ || height != height_ || scale != scale_) {
    clear();
    // Made like the window's own buffers, so on X11 they live on the server.
    for (auto& surface : surfaces_) {
      surface.reset(gdk_window_create_similar_surface(window, CAIRO_CONTENT_COLOR_ALPHA, width, height));
    }
    width_ = width;
    height_ = height;
    scale_ = scale;
    current_ = 0;
    canvasY_ = canvasY;
  }
  // Painting elsewhere (a picture of the view) would read the pixels back.
  if (cairo_surface_get_type(surfaces_[0].get()) != cairo_surface_get_type(cairo_get_target(cr)) || !unscaled(cr)) {
    paint(cr);
    return;
  }

  const cairo_rectangle_int_t whole{0, 0, width, height};
  CairoRegionPtr repaint;
  const int shift = canvasY - canvasY_;
  // Only the frames of one scroll reuse what the one before painted: its
  // first paints everything again, so what the content never reported as
  // changed (a colour read when painting) lasts no longer than a rest.
  const bool firstOfScroll = shift != 0 && !scrolling_;
  scrolling_ = shift != 0;
  if (allDirty_ || firstOfScroll || std::abs(shift) >= height) {
    repaint.reset(cairo_region_create_rectangle(&whole));
  } else {
    repaint.reset(cairo_region_create());
    if (shift != 0) {
      const int next = 1 - current_;
      {
        const CairoPtr copy(cairo_create(surfaces_[next].get()));
        cairo_set_operator(copy.get(), CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(copy.get(), surfaces_[current_].get(), 0, shift);
        cairo_paint(copy.get());
      }
      current_ = next;
      const cairo_rectangle_int_t band =
          shift > 0 ? cairo_rectangle_int_t{0, 0, width, shift} : cairo_rectangle_int_t{0, height + shift, width, -shift};
      cairo_region_union_rectangle(repaint.get(), &band);
    }
    if (dirty_ != nullptr) {
      cairo_region_translate(dirty_.get(), 0, canvasY);
      cairo_region_union(repaint.get(), dirty_.get());
    }
    cairo_region_intersect_rectangle(repaint.get(), &whole);
  }
  dirty_.reset();
  allDirty_ = false;
  canvasY_ = canvasY;

  cairo_surface_t* surface = surfaces_[current_].get();
  if (!cairo_region_is_empty(repaint.get())) {
    const CairoPtr backing(cairo_create(surface));
    gdk_cairo_region(backing.get(), repaint.get());
    cairo_clip(backing.get());
    cairo_save(backing.get());
    cairo_set_operator(backing.get(), CAIRO_OPERATOR_CLEAR);
    cairo_paint(backing.get());
    cairo_restore(backing.get());
    paint(backing.get());
  }

  cairo_save(cr);
  cairo_set_source_surface(cr, surface, 0, 0);
  cairo_rectangle(cr, 0, 0, width, height);
  cairo_fill(cr);
  cairo_restore(cr);
}

}  // namespace vessa::ui
