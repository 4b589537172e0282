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

// A pixel's four channels in 16-bit lanes of one word, so one sliding sum
// moves all four at once (a lane holds at most `span` * 255), and back.
uint64_t spread(uint32_t p) {
  const uint64_t v = p;
  return (v & 0xFF) | ((v & 0xFF00) << 8) | ((v & 0xFF0000) << 16) | ((v & 0xFF000000) << 24);
}
uint32_t packed(uint64_t v) {
  return static_cast<uint32_t>((v & 0xFF) | ((v >> 8) & 0xFF00) | ((v >> 16) & 0xFF0000) | ((v >> 24) & 0xFF000000));
}

// The rounded mean of each lane of a sum of `span` spread pixels, spread
// again. Two lanes at a time in 32 bits each, divided by multiplying with a
// reciprocal whose error stays below one for every sum a lane can hold, so
// the means are exactly the rounded quotients; a span too wide for that
// reads a table of them.
class LaneMeans {
 public:
  explicit LaneMeans(int span) {
    const uint64_t largest = uint64_t{255} * span + span / 2;
    // Exact when largest * (span - 1) < 2^shift, the reciprocal rounded up.
    while (shift_ < 32 && (uint64_t{1} << shift_) <= largest * (span - 1)) ++shift_;
    multiplier_ = ((uint64_t{1} << shift_) + span - 1) / span;
    // Past 24 bits the upper lane's quotient would reach the lower one's.
    fast_ = shift_ <= 24 && multiplier_ * largest < (uint64_t{1} << 32);
    bias_ = static_cast<uint64_t>(span / 2) * 0x0000000100000001ULL;
    if (!fast_) {
      table_.resize(static_cast<std::size_t>(span) * 255 + 1);
      for (int sum = 0; sum < static_cast<int>(table_.size()); ++sum) table_[sum] = static_cast<uint8_t>((sum + span / 2) / span);
    }
  }
  [[gnu::always_inline]] uint64_t operator()(uint64_t sum) const {
    if (fast_) {
      constexpr uint64_t lanes = 0x0000FFFF0000FFFFULL, bytes = 0x000000FF000000FFULL;
      const uint64_t even = ((((sum & lanes) + bias_) * multiplier_) >> shift_) & bytes;
      const uint64_t odd = (((((sum >> 16) & lanes) + bias_) * multiplier_) >> shift_) & bytes;
      return even | odd << 16;
    }
    return uint64_t{table_[sum & 0xFFFF]} | uint64_t{table_[(sum >> 16) & 0xFFFF]} << 16 |
           uint64_t{table_[(sum >> 32) & 0xFFFF]} << 32 | uint64_t{table_[sum >> 48]} << 48;
  }

 private:
  int shift_ = 1;
  uint64_t multiplier_ = 0, bias_ = 0;
  bool fast_ = false;
  std::vector<uint8_t> table_;
};

// One box pass along each row of spread pixels, edges held at their last
// pixel. Premultiplied ARGB blurs channel by channel without halos. The band
// is blurred on every frame: each row is first laid out with its held
// edges, so the sliding sum runs without bounds checks.
void rowPass(const std::vector<uint64_t>& from, std::vector<uint64_t>& to, int width, int height, int radius) {
  const int span = 2 * radius + 1;
  const LaneMeans mean(span);
  thread_local std::vector<uint64_t> line;
  line.resize(static_cast<std::size_t>(width) + 2 * radius + 1);
  for (int y = 0; y < height; ++y) {
    const int base = y * width;
    for (int i = 0; i < static_cast<int>(line.size()); ++i) line[i] = from[base + std::clamp(i - radius, 0, width - 1)];
    uint64_t sum = 0;
    for (int i = 0; i < span; ++i) sum += line[i];
    for (int x = 0; x < width; ++x) {
      to[base + x] = mean(sum);
      // The window holds what leaves, so no lane borrows from the next.
      sum += line[x + span] - line[x];
    }
  }
}

// The same pass down each column, the sums of a whole row moved at once:
// the band is only a few rows high and wide, and a column at a time read
// one pixel per row far apart.
void columnPass(const std::vector<uint64_t>& from, std::vector<uint64_t>& to, int width, int height, int radius) {
  const int span = 2 * radius + 1;
  const LaneMeans mean(span);
  const auto row = [&](int y) { return &from[static_cast<std::size_t>(std::clamp(y, 0, height - 1)) * width]; };
  thread_local std::vector<uint64_t> sums;
  sums.assign(static_cast<std::size_t>(width), 0);
  for (int k = -radius; k <= radius; ++k) {
    const uint64_t* in = row(k);
    for (int x = 0; x < width; ++x) sums[x] += in[x];
  }
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) to[y * width + x] = mean(sums[x]);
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
  // Kept from frame to frame: the band is blurred four times on every one.
  thread_local std::vector<uint64_t> pixels, scratch;
  pixels.resize(static_cast<std::size_t>(width) * height);
  scratch.resize(pixels.size());
  const unsigned char* data = cairo_image_surface_get_data(source);
  for (int y = 0; y < height; ++y) {
    const auto* in = reinterpret_cast<const uint32_t*>(data + y * stride);
    for (int x = 0; x < width; ++x) pixels[y * width + x] = spread(in[x]);
  }
  for (const int radius : boxRadii(sigma)) {
    if (radius == 0) continue;
    rowPass(pixels, scratch, width, height, radius);
    columnPass(scratch, pixels, width, height, radius);
  }
  cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  unsigned char* target = cairo_image_surface_get_data(out);
  const int outStride = cairo_image_surface_get_stride(out);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(target + y * outStride);
    for (int x = 0; x < width; ++x) row[x] = packed(pixels[y * width + x]);
  }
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
