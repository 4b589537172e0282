#pragma once

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace vessa {

// Pixels ready to paint; made on a worker and handed to the main loop,
// which alone touches it afterwards.
struct DecodedMarkdownImage {
  std::shared_ptr<cairo_surface_t> surface;
  // In logical pixels: an SVG is rendered at twice its size for sharpness.
  double width = 0;
  double height = 0;
};

// An image past this many pixels is refused rather than decoded: a small
// file can declare a huge canvas.
inline constexpr std::int64_t kMaxDecodedImagePixels = 24'000'000;
// The height an SVG is drawn at.
inline constexpr double kMarkdownSvgHeight = 180;

// Raster bytes through gdk-pixbuf; SVG through librsvg with no base file or
// address, so its references to other files or the web are never loaded.
// None when the bytes do not decode or the image is too large.
std::optional<DecodedMarkdownImage> decodeMarkdownImage(std::string_view bytes, bool svg);

}  // namespace vessa
