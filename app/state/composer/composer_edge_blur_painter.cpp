#include "state/composer/composer_edge_blur_painter.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "theme/cairo_owned.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Pixels as four 16-bit channel lanes each (a lane holds at most `span` *
// 255), the order of ARGB32's bytes in memory.
using Lanes = std::vector<uint16_t>;

// One box mean: each lane's sum over `span` replaced by its rounded mean.
// In single floats, four lanes at a time: (sum + span / 2) / span, taken
// down to a whole number, lands exactly, since the product's error is far
// below the half step added to keep a whole quotient from falling under.
class LaneMeans {
 public:
  explicit LaneMeans(int span)
      : scale_(1.0f / static_cast<float>(span)),
        offset_((static_cast<float>(span / 2) + 0.5f) / static_cast<float>(span)) {}

  void operator()(const uint16_t* sums, uint16_t* out, std::size_t count) const {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128 scale = _mm_set1_ps(scale_), offset = _mm_set1_ps(offset_);
    const __m128i zero = _mm_setzero_si128();
    for (; i + 8 <= count; i += 8) {
      const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + i));
      const __m128 low = _mm_cvtepi32_ps(_mm_unpacklo_epi16(in, zero));
      const __m128 high = _mm_cvtepi32_ps(_mm_unpackhi_epi16(in, zero));
      const __m128i lowMeans = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(low, scale), offset));
      const __m128i highMeans = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(high, scale), offset));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(lowMeans, highMeans));
    }
#endif
    for (; i < count; ++i) out[i] = static_cast<uint16_t>(static_cast<float>(sums[i]) * scale_ + offset_);
  }

 private:
  float scale_, offset_;
};

// sums += entering − leaving, lane by lane (wrapping: each lane's total
// fits, whatever a step on the way would be).
void slide(uint16_t* sums, const uint16_t* entering, const uint16_t* leaving, std::size_t count) {
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 8 <= count; i += 8) {
    auto* at = reinterpret_cast<__m128i*>(sums + i);
    const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(entering + i));
    const __m128i out = _mm_loadu_si128(reinterpret_cast<const __m128i*>(leaving + i));
    _mm_storeu_si128(at, _mm_sub_epi16(_mm_add_epi16(_mm_loadu_si128(at), in), out));
  }
#endif
  for (; i < count; ++i) sums[i] = static_cast<uint16_t>(sums[i] + entering[i] - leaving[i]);
}

// Lanes back to bytes (every mean is at most 255).
void narrow(const uint16_t* lanes, unsigned char* bytes, std::size_t count) {
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= count; i += 16) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes + i));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes + i + 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + i), _mm_packus_epi16(low, high));
  }
#endif
  for (; i < count; ++i) bytes[i] = static_cast<unsigned char>(lanes[i]);
}

// Bytes as lanes.
void widen(const unsigned char* bytes, uint16_t* lanes, std::size_t count) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= count; i += 16) {
    const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes + i), _mm_unpacklo_epi8(in, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes + i + 8), _mm_unpackhi_epi8(in, zero));
  }
#endif
  for (; i < count; ++i) lanes[i] = bytes[i];
}

// A pixel's four lanes as one word, so one sliding sum moves all four.
uint64_t pixelAt(const uint16_t* lanes, std::size_t pixel) {
  uint64_t value;
  std::memcpy(&value, lanes + 4 * pixel, sizeof value);
  return value;
}

// One box pass along each row, edges held at their last pixel.
// Premultiplied ARGB blurs channel by channel without halos. The sums go
// into `to` first and are divided in one sweep.
void rowPass(const Lanes& from, Lanes& to, int width, int height, int radius) {
  const int span = 2 * radius + 1;
  const uint16_t* in = from.data();
  uint16_t* out = to.data();
  for (int y = 0; y < height; ++y) {
    const std::size_t base = static_cast<std::size_t>(y) * width;
    const auto at = [&](int x) { return pixelAt(in, base + std::clamp(x, 0, width - 1)); };
    uint64_t sum = 0;
    for (int i = -radius; i <= radius; ++i) sum += at(i);
    for (int x = 0; x < width; ++x) {
      std::memcpy(out + 4 * (base + x), &sum, sizeof sum);
      // The window holds what leaves, so no lane borrows from the next.
      sum += at(x + radius + 1) - at(x - radius);
    }
  }
  const LaneMeans mean(span);
  mean(to.data(), to.data(), to.size());
}

// The same pass down each column, the sums of a whole row moved at once:
// the band is only a few rows high and wide.
void columnPass(const Lanes& from, Lanes& to, int width, int height, int radius) {
  const LaneMeans mean(2 * radius + 1);
  const std::size_t lanes = static_cast<std::size_t>(width) * 4;
  const auto row = [&](int y) { return from.data() + static_cast<std::size_t>(std::clamp(y, 0, height - 1)) * lanes; };
  // `none` is never written: zeros, to slide the first window in.
  thread_local Lanes sums, none;
  sums.assign(lanes, 0);
  if (none.size() < lanes) none.resize(lanes);
  for (int k = -radius; k <= radius; ++k) slide(sums.data(), row(k), none.data(), lanes);
  for (int y = 0; y < height; ++y) {
    mean(sums.data(), to.data() + static_cast<std::size_t>(y) * lanes, lanes);
    slide(sums.data(), row(y + radius + 1), row(y - radius), lanes);
  }
}

// A blurred copy of `spread` (`width` by `height` pixels of ARGB32 lanes).
CairoSurfacePtr blurred(const Lanes& spread, int width, int height, double sigma) {
  // Kept from frame to frame: the band is blurred four times on every one.
  thread_local Lanes pixels, scratch;
  pixels.resize(spread.size());
  scratch.resize(spread.size());
  // The first pass reads the shared picture itself.
  const Lanes* in = &spread;
  for (const int radius : boxRadii(sigma)) {
    if (radius == 0) continue;
    rowPass(*in, scratch, width, height, radius);
    columnPass(scratch, pixels, width, height, radius);
    in = &pixels;
  }
  CairoSurfacePtr out(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  unsigned char* target = cairo_image_surface_get_data(out.get());
  const int outStride = cairo_image_surface_get_stride(out.get());
  for (int y = 0; y < height; ++y) {
    narrow(in->data() + static_cast<std::size_t>(y) * width * 4, target + static_cast<std::size_t>(y) * outStride,
           static_cast<std::size_t>(width) * 4);
  }
  cairo_surface_mark_dirty(out.get());
  return out;
}

// The lanes of an ARGB32 image.
void spreadInto(cairo_surface_t* source, Lanes& lanes) {
  cairo_surface_flush(source);
  const int width = cairo_image_surface_get_width(source), height = cairo_image_surface_get_height(source);
  const int stride = cairo_image_surface_get_stride(source);
  const unsigned char* data = cairo_image_surface_get_data(source);
  lanes.resize(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    widen(data + static_cast<std::size_t>(y) * stride, lanes.data() + static_cast<std::size_t>(y) * width * 4,
          static_cast<std::size_t>(width) * 4);
  }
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
    const int pixelsWide = cairo_image_surface_get_width(backdrop);
    const int pixelsHigh = cairo_image_surface_get_height(backdrop);
    thread_local Lanes spread;
    spreadInto(backdrop, spread);
    // Every strip blurs the same picture, not the strip below it.
    for (const EdgeBlurStrip& strip : composerEdgeBlurStrips(height, maxBlur)) {
      const CairoSurfacePtr soft = blurred(spread, pixelsWide, pixelsHigh, strip.blur * scale);
      cairo_surface_set_device_scale(soft.get(), scale, scale);
      cairo_save(cr);
      cairo_rectangle(cr, 0, height - strip.height, width, strip.height);
      cairo_clip(cr);
      cairo_set_source_surface(cr, soft.get(), 0, 0);
      cairo_paint(cr);
      cairo_restore(cr);
    }
  }
  const CairoPatternPtr fade(cairo_pattern_create_linear(0, 0, 0, height));
  const auto channel = [&](int shift) { return ((surface >> shift) & 0xFF) / 255.0; };
  cairo_pattern_add_color_stop_rgba(fade.get(), 0, channel(16), channel(8), channel(0), 0);
  cairo_pattern_add_color_stop_rgba(fade.get(), 1, channel(16), channel(8), channel(0), 0.5);
  cairo_rectangle(cr, 0, 0, width, height);
  cairo_set_source(cr, fade.get());
  cairo_fill(cr);
}

}  // namespace vessa
