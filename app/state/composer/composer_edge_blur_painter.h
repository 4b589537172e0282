#pragma once

// The soft band along the timeline's lower edge, just above the composer:
// four strips anchored to the band's bottom blur what lies behind more the
// lower they reach, under a gradient into the surface colour. Cairo has no
// backdrop filter, so the view hands in a picture of what is behind.

#include <array>

#include "state/kit/kit_paint.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace vessa {

inline constexpr double kComposerEdgeBlurHeight = 8;
inline constexpr double kComposerEdgeBlurMaxBlur = 8;

struct EdgeBlurStrip {
  // From the band's bottom edge up.
  double height = 0;
  // The Gaussian's sigma.
  double blur = 0;
  bool operator==(const EdgeBlurStrip&) const = default;
};

// Strip i is height × (4 − i) / 4 high and blurs with maxBlur / 2^(3 − i).
std::array<EdgeBlurStrip, 4> composerEdgeBlurStrips(double height, double maxBlur);

// Paints a band of `width` by `height` at the context's origin. `backdrop`
// is an ARGB32 image of what lies behind the band, the same size in device
// pixels times `scale`; none paints the gradient alone.
void paintComposerEdgeBlur(cairo_t* cr, cairo_surface_t* backdrop, double width, double height, double maxBlur,
                           double scale, Argb surface);

}  // namespace vessa
