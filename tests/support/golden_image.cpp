/*
 * Paints a drawing callback into a memory surface and compares it pixel by pixel with a stored
 * PNG, or writes that PNG when the environment asks for an update. Both images are brought to
 * ARGB32 of equal size first, since the comparison reads raw pixel words. On a mismatch the
 * painted image goes to a failures folder, joined by a diff image when the sizes agree. Two
 * further helpers return raw pixels and an encoded single-colour PNG.
 */
#include "support/golden_image.h"

#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/memory/c_handle.h"

namespace vessa::test {

namespace {

using SurfaceOwner = std::unique_ptr<cairo_surface_t, ReleaseWith<cairo_surface_destroy>>;

// The surface starts fully transparent, so whatever the callback leaves unpainted stays at zero.
// The flush finishes pending drawing before callers read the pixels directly.
SurfaceOwner painted(int width, int height, const std::function<void(cairo_t*)>& draw) {
  SurfaceOwner surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  cairo_t* cr = cairo_create(surface.get());
  draw(cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface.get());
  return surface;
}

// The same pixels as ARGB32, whatever format the PNG was read in.
SurfaceOwner asArgb(cairo_surface_t* source) {
  // A PNG without alpha is read as RGB24, whose top byte is undefined; painting it into ARGB32
  // makes that byte 255, so it can be compared as alpha.
  SurfaceOwner out(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(source),
                                              cairo_image_surface_get_height(source)));
  cairo_t* cr = cairo_create(out.get());
  cairo_set_source_surface(cr, source, 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(out.get());
  return out;
}

// The stride counts bytes, so the row is found on the byte pointer before indexing whole pixels.
// Coordinates are not checked: the caller keeps them inside the surface.
std::uint32_t pixelAt(cairo_surface_t* surface, int x, int y) {
  const unsigned char* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
  return reinterpret_cast<const std::uint32_t*>(row)[x];
}

// The largest difference of any one channel, not their sum: 0xFF102030 against 0xFF142030 gives 4.
// Colour channels are premultiplied by alpha.
int channelDistance(std::uint32_t a, std::uint32_t b) {
  int worst = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    worst = std::max(worst, std::abs(static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF)));
  }
  return worst;
}

// An empty variable counts as unset. The folder is created on each call, so it exists even when
// the comparison then passes.
std::filesystem::path failuresFolder() {
  const char* configured = std::getenv("VESSA_GOLDEN_FAILURES_DIR");
  std::filesystem::path folder = configured != nullptr && *configured != '\0'
                                     ? std::filesystem::path(configured)
                                     : std::filesystem::path(::testing::TempDir()) / "golden-failures";
  std::filesystem::create_directories(folder);
  return folder;
}

}  // namespace

::testing::AssertionResult matchesGolden(const std::filesystem::path& golden, int size,
                                         const std::function<void(cairo_t*)>& draw, int tolerance) {
  return matchesGolden(golden, size, size, draw, tolerance);
}

::testing::AssertionResult matchesGolden(const std::filesystem::path& golden, int width, int height,
                                         const std::function<void(cairo_t*)>& draw, int tolerance) {
  SurfaceOwner actual = painted(width, height, draw);
  // Only the exact value "1" updates. The comparison is skipped, so success here means just that
  // the PNG was written.
  if (const char* update = std::getenv("VESSA_UPDATE_GOLDENS"); update != nullptr && std::string(update) == "1") {
    std::filesystem::create_directories(golden.parent_path());
    if (cairo_surface_write_to_png(actual.get(), golden.c_str()) != CAIRO_STATUS_SUCCESS) {
      return ::testing::AssertionFailure() << "cannot write " << golden;
    }
    return ::testing::AssertionSuccess();
  }

  const auto stem = golden.stem().string();
  const auto folder = failuresFolder();
  // A golden named ring.png gives ring.actual.png and, further down, ring.diff.png.
  const auto actualPath = folder / (stem + ".actual.png");
  SurfaceOwner read(cairo_image_surface_create_from_png(golden.c_str()));
  // For a missing or unreadable file cairo returns a surface in an error state, not null, so the
  // status is what tells.
  if (cairo_surface_status(read.get()) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_write_to_png(actual.get(), actualPath.c_str());
    return ::testing::AssertionFailure() << "no golden at " << golden << " (painted image: " << actualPath
                                         << "; VESSA_UPDATE_GOLDENS=1 writes it)";
  }
  SurfaceOwner expected = asArgb(read.get());
  // Must come before the pixel loop, which reads both images with the same coordinates.
  if (cairo_image_surface_get_width(expected.get()) != width || cairo_image_surface_get_height(expected.get()) != height) {
    cairo_surface_write_to_png(actual.get(), actualPath.c_str());
    return ::testing::AssertionFailure() << golden << " is not " << width << " by " << height << " (painted image: "
                                         << actualPath << ")";
  }

  SurfaceOwner diff(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  cairo_surface_flush(diff.get());
  int differing = 0;
  int worst = 0;
  for (int y = 0; y < height; ++y) {
    auto* diffRow = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(diff.get()) +
                                                     y * cairo_image_surface_get_stride(diff.get()));
    for (int x = 0; x < width; ++x) {
      int distance = channelDistance(pixelAt(actual.get(), x, y), pixelAt(expected.get(), x, y));
      worst = std::max(worst, distance);
      // The tolerance itself still passes: with 2, a distance of 2 is accepted and 3 is counted.
      bool differs = distance > tolerance;
      differing += differs ? 1 : 0;
      // Opaque red marks a differing pixel; the rest become faint black, alpha 32 of 255.
      diffRow[x] = differs ? 0xFFFF0000u : 0x20000000u;
    }
  }
  // Tells cairo that the pixels were changed behind its back, before it writes them to the PNG.
  cairo_surface_mark_dirty(diff.get());
  // A passing run writes no images and leaves those of an earlier failure in place.
  if (differing == 0) return ::testing::AssertionSuccess();
  const auto diffPath = folder / (stem + ".diff.png");
  cairo_surface_write_to_png(actual.get(), actualPath.c_str());
  cairo_surface_write_to_png(diff.get(), diffPath.c_str());
  return ::testing::AssertionFailure() << differing << " pixels of " << golden << " differ by more than " << tolerance
                                       << " (worst " << worst << "); painted: " << actualPath << ", diff: " << diffPath;
}

// Returns whole rows including any stride padding, as premultiplied 32-bit pixels in the machine's
// byte order. A 4 by 2 image gives 32 bytes.
std::vector<unsigned char> paintedPixels(int width, int height, const std::function<void(cairo_t*)>& draw) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  draw(cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  const auto* data = cairo_image_surface_get_data(surface);
  // Copied out before the surface is destroyed, because the data pointer belongs to it.
  std::vector<unsigned char> pixels(data, data + cairo_image_surface_get_stride(surface) * height);
  cairo_surface_destroy(surface);
  return pixels;
}

// Colour components run from 0 to 1, and the result is opaque.
std::string solidPng(int width, int height, double red, double green, double blue) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, red, green, blue);
  cairo_paint(cr);
  cairo_destroy(cr);
  std::string bytes;
  // Cairo delivers the PNG in several pieces, so the callback appends. It captures nothing, as a C
  // function pointer requires, and reaches the string through the closure argument.
  cairo_surface_write_to_png_stream(
      surface,
      [](void* closure, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
      },
      &bytes);
  cairo_surface_destroy(surface);
  return bytes;
}

}  // namespace vessa::test
