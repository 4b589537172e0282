#include "state/composer/composer_edge_blur_painter.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vessa {

namespace {

// Three box blurs in a row come within a few per cent of a Gaussian; the
// widths follow the usual rule for a given sigma.
std::array<int, 3> boxRadii(double sigma) {
  const double ideal = std::sqrt(12 * sigma * sigma / 3 + 1);
  int lower = static_cast<int>(std::floor(ideal));
  if (lower % 2 == 0) --lower;
  const int upper = lower + 2;
  const double m = std::round((12 * sigma * sigma - 3.0 * lower * lower - 12.0 * lower - 9) / (-4.0 * lower - 4));
  std::array<int, 3> radii{};
  for (int pass = 0; pass < 3; ++pass) radii[pass] = ((pass < m ? lower : upper) - 1) / 2;
  return radii;
}

// The rounded mean of `span` channel values for every sum they can make.
// Made once per span, not on every pass of every frame.
const std::vector<uint8_t>& meanTable(int span) {
  thread_local std::vector<std::vector<uint8_t>> tables;
  if (static_cast<int>(tables.size()) <= span) tables.resize(span + 1);
  auto& mean = tables[span];
  if (mean.empty()) {
    mean.resize(static_cast<std::size_t>(span) * 255 + 1);
    for (int sum = 0; sum < static_cast<int>(mean.size()); ++sum) mean[sum] = static_cast<uint8_t>((sum + span / 2) / span);
  }
  return mean;
}

// A pixel's four channels in 16-bit lanes of one word, so one sliding sum
// moves all four at once (a lane holds at most `span` * 255), and back
// through the table of rounded means.
uint64_t spread(uint32_t p) {
  const uint64_t v = p;
  return (v & 0xFF) | ((v & 0xFF00) << 8) | ((v & 0xFF0000) << 16) | ((v & 0xFF000000) << 24);
}
[[gnu::always_inline]] inline uint32_t meanOf(uint64_t sum, const uint8_t* mean) {
  return uint32_t{mean[sum & 0xFFFF]} | uint32_t{mean[(sum >> 16) & 0xFFFF]} << 8 |
         uint32_t{mean[(sum >> 32) & 0xFFFF]} << 16 | uint32_t{mean[sum >> 48]} << 24;
}

// One box pass along each row, edges held at their last pixel. Premultiplied
// ARGB blurs channel by channel without halos. The band is blurred on every
// frame: each row is first laid out with its held edges, so the sliding sum
// runs without bounds checks.
void rowPass(const std::vector<uint32_t>& from, std::vector<uint32_t>& to, int width, int height, int radius) {
  const int span = 2 * radius + 1;
  const std::vector<uint8_t>& mean = meanTable(span);
  std::vector<uint64_t> line(static_cast<std::size_t>(width) + 2 * radius + 1);
  for (int y = 0; y < height; ++y) {
    const int base = y * width;
    for (int i = 0; i < static_cast<int>(line.size()); ++i) line[i] = spread(from[base + std::clamp(i - radius, 0, width - 1)]);
    uint64_t sum = 0;
    for (int i = 0; i < span; ++i) sum += line[i];
    for (int x = 0; x < width; ++x) {
      to[base + x] = meanOf(sum, mean.data());
      // The window holds what leaves, so no lane borrows from the next.
      sum += line[x + span] - line[x];
    }
  }
}

// The same pass down each column, the sums of a whole row moved at once:
// the band is only a few rows high and wide, and a column at a time read
// one pixel per row far apart.
void columnPass(const std::vector<uint32_t>& from, std::vector<uint32_t>& to, int width, int height, int radius) {
  const int span = 2 * radius + 1;
  const std::vector<uint8_t>& mean = meanTable(span);
  std::vector<uint64_t> rows(from.size());
  for (std::size_t i = 0; i < from.size(); ++i) rows[i] = spread(from[i]);
  const auto row = [&](int y) { return &rows[static_cast<std::size_t>(std::clamp(y, 0, height - 1)) * width]; };
  std::vector<uint64_t> sums(static_cast<std::size_t>(width), 0);
  for (int k = -radius; k <= radius; ++k) {
    const uint64_t* in = row(k);
    for (int x = 0; x < width; ++x) sums[x] += in[x];
  }
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) to[y * width + x] = meanOf(sums[x], mean.data());
    const uint64_t* entering = row(y + radius + 1);
    const uint64_t* leaving = row(y - radius);
    for (int x = 0; x < width; ++x) sums[x] += entering[x] - leaving[x];
  }
}

// A blurred copy of `source` (ARGB32, premultiplied).
cairo_surface_t* blurred(cairo_surface_t* source, double sigma) {
  cairo_surface_flush(source);
  const int width = cairo_image_surface_get_width(source), height = cairo_image_surface_get_height(source);
  const int stride = cairo_image_surface_get_stride(source);
  std::vector<uint32_t> pixels(static_cast<std::size_t>(width) * height), scratch(pixels.size());
  const unsigned char* data = cairo_image_surface_get_data(source);
  for (int y = 0; y < height; ++y) std::memcpy(&pixels[y * width], data + y * stride, width * sizeof(uint32_t));
  for (const int radius : boxRadii(sigma)) {
    if (radius == 0) continue;
    rowPass(pixels, scratch, width, height, radius);
    columnPass(scratch, pixels, width, height, radius);
  }
  cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  unsigned char* target = cairo_image_surface_get_data(out);
  const int outStride = cairo_image_surface_get_stride(out);
  for (int y = 0; y < height; ++y) std::memcpy(target + y * outStride, &pixels[y * width], width * sizeof(uint32_t));
  cairo_surface_mark_dirty(out);
  return out;
}

}  // namespace

std::array<EdgeBlurStrip, 4> composerEdgeBlurStrips(double height, double maxBlur) {
  std::array<EdgeBlurStrip, 4> strips{};
  for (int i = 0; i < 4; ++i) strips[i] = {height * (4 - i) / 4, maxBlur / std::pow(2.0, 3 - i)};
  return strips;
}

void paintComposerEdgeBlur(cairo_t* cr, cairo_surface_t* backdrop, double width, double height, double maxBlur,
                           double scale, Argb surface) {
  if (backdrop != nullptr && cairo_surface_get_type(backdrop) == CAIRO_SURFACE_TYPE_IMAGE) {
    // Every strip blurs the same picture, not the strip below it.
    for (const EdgeBlurStrip& strip : composerEdgeBlurStrips(height, maxBlur)) {
      cairo_surface_t* soft = blurred(backdrop, strip.blur * scale);
      cairo_surface_set_device_scale(soft, scale, scale);
      cairo_save(cr);
      cairo_rectangle(cr, 0, height - strip.height, width, strip.height);
      cairo_clip(cr);
      cairo_set_source_surface(cr, soft, 0, 0);
      cairo_paint(cr);
      cairo_restore(cr);
      cairo_surface_destroy(soft);
    }
  }
  cairo_pattern_t* fade = cairo_pattern_create_linear(0, 0, 0, height);
  const auto channel = [&](int shift) { return ((surface >> shift) & 0xFF) / 255.0; };
  cairo_pattern_add_color_stop_rgba(fade, 0, channel(16), channel(8), channel(0), 0);
  cairo_pattern_add_color_stop_rgba(fade, 1, channel(16), channel(8), channel(0), 0.5);
  cairo_rectangle(cr, 0, 0, width, height);
  cairo_set_source(cr, fade);
  cairo_fill(cr);
  cairo_pattern_destroy(fade);
}

}  // namespace vessa
