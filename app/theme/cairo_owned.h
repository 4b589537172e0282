#pragma once

// Owners of Cairo handles, for the layers that draw.

#include <cairo.h>

#include <memory>

#include "core/memory/c_handle.h"

namespace vessa {

using CairoPtr = std::unique_ptr<cairo_t, ReleaseWith<cairo_destroy>>;
using CairoSurfacePtr = std::unique_ptr<cairo_surface_t, ReleaseWith<cairo_surface_destroy>>;
using CairoPatternPtr = std::unique_ptr<cairo_pattern_t, ReleaseWith<cairo_pattern_destroy>>;
using CairoRegionPtr = std::unique_ptr<cairo_region_t, ReleaseWith<cairo_region_destroy>>;

}  // namespace vessa
