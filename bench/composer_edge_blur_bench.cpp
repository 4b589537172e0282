#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstdint>
#include <random>

#include "state/composer/composer_edge_blur_painter.h"

namespace vessa {
namespace {

// The band along the timeline's lower edge, painted on every frame of a
// scroll over a backdrop of mixed pixels, as wide as a wide window's chat.
void BM_ComposerEdgeBlurBand(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0)), height = 8;
  cairo_surface_t* backdrop = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  std::mt19937 random(7);
  auto* data = cairo_image_surface_get_data(backdrop);
  const int stride = cairo_image_surface_get_stride(backdrop);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
    // Opaque, so the premultiplied channels stay within the alpha.
    for (int x = 0; x < width; ++x) row[x] = 0xFF000000u | (random() & 0xFFFFFFu);
  }
  cairo_surface_mark_dirty(backdrop);
  cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(target);
  for (auto _ : state) {
    paintComposerEdgeBlur(cr, backdrop, width, height, 8, 1, 0xFF202020u);
    cairo_surface_flush(target);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(target)[0]);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(target);
  cairo_surface_destroy(backdrop);
}
BENCHMARK(BM_ComposerEdgeBlurBand)->Arg(800)->Arg(1600)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vessa
