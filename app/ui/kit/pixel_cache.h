#pragma once

// What a scrolling view last painted, kept on the display server so each
// frame of a scroll after its first copies the pixels that stay and paints
// only the band it brings in. The view paints in its own coordinates; its
// content lies on a canvas that moves vertically under it, and changes in
// the content are told in canvas coordinates as the content's window
// reports them.

#include <cairo.h>

#include <functional>
#include <memory>

#include "theme/cairo_owned.h"

typedef struct _GdkWindow GdkWindow;

namespace vessa::ui {

class PixelCache {
 public:
  PixelCache() = default;
  PixelCache(const PixelCache&) = delete;
  PixelCache& operator=(const PixelCache&) = delete;

  // Part of the content changed; `region` is in canvas coordinates.
  void invalidate(const cairo_region_t* region);
  void invalidateAll();
  // Lets the pixels go (an unmapped view keeps none).
  void clear();

  // Paints a `width` by `height` view whose canvas lies `canvasY` below its
  // top onto `cr`, through the cache when `cr` draws to the same kind of
  // surface as `window`; `paint` draws the view's content in view
  // coordinates onto the context it is given.
  void draw(cairo_t* cr, GdkWindow* window, int width, int height, int canvasY,
            const std::function<void(cairo_t*)>& paint);

 private:
  // The two surfaces swap on a scroll: the kept pixels are copied from one
  // into the other, never onto themselves.
  CairoSurfacePtr surfaces_[2];
  int current_ = 0;
  int width_ = 0, height_ = 0, scale_ = 1;
  // Where the canvas lay when the current surface was painted.
  int canvasY_ = 0;
  // What changed since, in canvas coordinates.
  CairoRegionPtr dirty_;
  bool allDirty_ = true;
  // The last paint moved the canvas.
  bool scrolling_ = false;
};

}  // namespace vessa::ui
