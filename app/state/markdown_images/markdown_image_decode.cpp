/*
 * Decodes image bytes into a cairo surface with its logical size, by one path for raster formats
 * and another for SVG. Raster data goes through a gdk-pixbuf loader, is turned upright and is
 * copied pixel by pixel into cairo's format. SVG is rendered by librsvg at a fixed height with
 * doubled pixels. Each failure comes back as an empty optional, and no state is kept between
 * calls.
 */
#include "state/markdown_images/markdown_image_decode.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>

#include "core/memory/gobject_ptr.h"
#include "theme/cairo_owned.h"

namespace vessa {
namespace {

// Takes over the caller's reference, so the surface is destroyed with the last shared pointer.
// Cairo returns an error surface rather than null, which is why callers check the status after
// wrapping it.
std::shared_ptr<cairo_surface_t> ownedSurface(cairo_surface_t* surface) {
  return std::shared_ptr<cairo_surface_t>(surface, cairo_surface_destroy);
}

// Refuses a canvas past the cap before any pixel is allocated.
void refuseHugeCanvas(GdkPixbufLoader* loader, int width, int height, gpointer) {
  // The product is formed in 64 bits, as 60000 x 60000 would overflow an int. A canvas of 6000 x
  // 4000 is exactly 24,000,000 pixels and still passes; one more column is refused.
  if (static_cast<std::int64_t>(width) * height > kMaxDecodedImagePixels || width <= 0 || height <= 0) {
    // The signal handler cannot return a failure, so it shrinks the output to one pixel and leaves
    // a mark on the loader for decodeRaster to find.
    gdk_pixbuf_loader_set_size(loader, 1, 1);
    g_object_set_data(G_OBJECT(loader), "vessa-refused", GINT_TO_POINTER(1));
  }
}

// The size handler must be connected before the first write, because the loader emits the signal
// while it is parsing the bytes it is given.
std::optional<DecodedMarkdownImage> decodeRaster(std::string_view bytes) {
  GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(refuseHugeCanvas), nullptr);
  const bool written =
      gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
  // The loader has to be closed even after a failed write, so both results are collected before
  // either is tested. Closing also reports data that ends too early.
  const bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr);
  if (!written || !closed || g_object_get_data(G_OBJECT(loader.get()), "vessa-refused") != nullptr) {
    return std::nullopt;
  }
  // The loader still owns this pixbuf, so it gets no owner here; the oriented one below is a new
  // reference and does.
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (pixbuf == nullptr) return std::nullopt;
  // Photos may store their rotation as metadata. Width and height are read after this step, since
  // a quarter turn swaps them.
  GObjectPtr<GdkPixbuf> oriented(gdk_pixbuf_apply_embedded_orientation(pixbuf));
  if (!oriented) return std::nullopt;
  pixbuf = oriented.get();
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  // The copy loop reads one byte per channel, and a fourth byte when there is alpha, so other
  // layouts are turned away.
  if (gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || channels < (alpha ? 4 : 3)) return std::nullopt;
  auto surface = ownedSurface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
  cairo_surface_flush(surface.get());
  // Rows in both buffers may be padded, so each row starts at its own stride rather than at width
  // times channels.
  const guchar* source = gdk_pixbuf_read_pixels(pixbuf);
  const int sourceStride = gdk_pixbuf_get_rowstride(pixbuf);
  unsigned char* target = cairo_image_surface_get_data(surface.get());
  const int targetStride = cairo_image_surface_get_stride(surface.get());
  for (int y = 0; y < height; ++y) {
    const guchar* from = source + static_cast<std::ptrdiff_t>(y) * sourceStride;
    auto* to = reinterpret_cast<std::uint32_t*>(target + static_cast<std::ptrdiff_t>(y) * targetStride);
    for (int x = 0; x < width; ++x, from += channels) {
      // Premultiplying rounds to the nearest value: a channel of 200 at alpha 128 gives (25600 +
      // 127) / 255 = 100. Without alpha the factor is 255 and the channel is unchanged.
      const std::uint32_t a = alpha ? from[3] : 255;
      // Cairo wants premultiplied alpha.
      auto premultiplied = [a](guchar c) { return (static_cast<std::uint32_t>(c) * a + 127) / 255; };
      to[x] = (a << 24) | (premultiplied(from[0]) << 16) | (premultiplied(from[1]) << 8) | premultiplied(from[2]);
    }
  }
  // Cairo must be told that the pixels were written behind its back, just as the flush had to come
  // before the writing.
  cairo_surface_mark_dirty(surface.get());
  return DecodedMarkdownImage{surface, static_cast<double>(width), static_cast<double>(height)};
}

// The stream reads the caller's bytes without copying them, so they have to stay valid until this
// function returns.
std::optional<DecodedMarkdownImage> decodeSvg(std::string_view bytes) {
  GErrorPtr error;
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_data(bytes.data(), static_cast<gssize>(bytes.size()),
                                                                      nullptr));
  // No base file: librsvg then resolves no reference outside the document.
  GObjectPtr<RsvgHandle> handle(
      rsvg_handle_new_from_stream_sync(stream.get(), nullptr, RSVG_HANDLE_FLAGS_NONE, nullptr, outPtr(error)));
  if (!handle) return std::nullopt;
  gdouble intrinsicWidth = 0;
  gdouble intrinsicHeight = 0;
  // A document without a usable pixel size, such as one sized in percentages, falls back to the
  // bounds of its drawn content.
  if (!rsvg_handle_get_intrinsic_size_in_pixels(handle.get(), &intrinsicWidth, &intrinsicHeight) ||
      intrinsicWidth <= 0 || intrinsicHeight <= 0) {
    RsvgRectangle ink{};
    RsvgRectangle logical{};
    if (!rsvg_handle_get_geometry_for_element(handle.get(), nullptr, &ink, &logical, nullptr)) return std::nullopt;
    intrinsicWidth = logical.width;
    intrinsicHeight = logical.height;
  }
  // Written as a negated test so that NaN is turned away along with zero and negative sizes.
  if (!(intrinsicWidth > 0) || !(intrinsicHeight > 0)) return std::nullopt;
  const double height = kMarkdownSvgHeight;
  // The width follows the aspect ratio: a 400 x 200 drawing becomes 360 x 180 logical and 720 x
  // 360 real pixels. The cap keeps a very flat drawing from asking for an enormous surface.
  const double width = std::min(4096.0, height * intrinsicWidth / intrinsicHeight);
  constexpr double scale = 2;
  const int pixelWidth = std::max(1, static_cast<int>(std::ceil(width * scale)));
  const int pixelHeight = static_cast<int>(height * scale);
  auto surface = ownedSurface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixelWidth, pixelHeight));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
  const RsvgRectangle viewport{0, 0, static_cast<double>(pixelWidth), static_cast<double>(pixelHeight)};
  const bool rendered =
      rsvg_handle_render_document(handle.get(), CairoPtr(cairo_create(surface.get())).get(), &viewport, nullptr);
  if (!rendered) return std::nullopt;
  // Set after rendering, because the viewport above is in real pixels. From here on cairo treats
  // the surface as having its logical size.
  cairo_surface_set_device_scale(surface.get(), scale, scale);
  return DecodedMarkdownImage{surface, width, height};
}

}  // namespace

// The caller chooses the path through the flag; the bytes are not sniffed for their format.
std::optional<DecodedMarkdownImage> decodeMarkdownImage(std::string_view bytes, bool svg) {
  if (bytes.empty()) return std::nullopt;
  return svg ? decodeSvg(bytes) : decodeRaster(bytes);
}

}  // namespace vessa
