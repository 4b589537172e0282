/*
 * Shrinks JPEG and PNG bytes through gdk-pixbuf. The loader calls sizeForUpload once it knows the
 * dimensions, and that callback either sets a reduced decode size or notes in the shared Sizing
 * that the input should come back as it was. downscaleImageBytes reads the note after closing the
 * loader, then turns the picture upright and encodes it.
 */
#include "state/files/image_downscale.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "core/text/ascii_text.h"
#include "core/memory/gobject_ptr.h"
#include "core/async/worker_pool.h"

namespace vessa {
namespace {

struct Sizing {
  bool refused = false;
  bool small = false;
};

// Decides before any pixel is allocated: too large a canvas and a picture
// that needs no shrinking both decode to one pixel only.
void sizeForUpload(GdkPixbufLoader* loader, int width, int height, gpointer data) {
  auto* sizing = static_cast<Sizing*>(data);
  const int longest = std::max(width, height);
  // Widened before multiplying: 50000 x 50000 would overflow a 32-bit int.
  if (width <= 0 || height <= 0 || static_cast<std::int64_t>(width) * height > kUploadDownscaleMaxPixels) {
    sizing->refused = true;
  } else if (longest <= kUploadImageLongestSide) {
    sizing->small = true;
  }
  if (sizing->refused || sizing->small) {
    gdk_pixbuf_loader_set_size(loader, 1, 1);
    return;
  }
  // 4000 x 3000 gives a scale of 0.392 and so 1568 x 1176. The floor of 1 matters for thin
  // pictures: 10000 x 2 would round to a height of 0.
  const double scale = static_cast<double>(kUploadImageLongestSide) / longest;
  const auto scaled = [scale](int side) { return std::max(1, static_cast<int>(std::lround(side * scale))); };
  gdk_pixbuf_loader_set_size(loader, width >= height ? kUploadImageLongestSide : scaled(width),
                             width >= height ? scaled(height) : kUploadImageLongestSide);
}

std::optional<std::vector<std::uint8_t>> encode(GdkPixbuf* pixbuf, const char* type) {
  gchar* buffer = nullptr;
  gsize size = 0;
  const bool saved = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, type, nullptr, nullptr);
  GlibString owned(buffer);
  if (!saved) return std::nullopt;
  return std::vector<std::uint8_t>(buffer, buffer + size);
}

}  // namespace

std::vector<std::uint8_t> downscaleImageBytes(std::vector<std::uint8_t> bytes, std::string_view extension) {
  const std::string ext = lowerCaseAscii(extension);
  const char* type = ext == "png" ? "png" : (ext == "jpg" || ext == "jpeg") ? "jpeg" : nullptr;
  if (type == nullptr || bytes.empty()) return bytes;
  Sizing sizing;
  GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(sizeForUpload), &sizing);
  const bool written = gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), nullptr);
  // Closed even after a failed write, since gdk-pixbuf wants a loader closed before its last
  // reference goes.
  const bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr);
  // Borrowed from the loader, so it is not released here.
  GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (!written || !closed || sizing.refused || sizing.small || decoded == nullptr) return bytes;
  // The encoder gets no metadata, so a rotation kept only in the orientation tag has to be applied
  // to the pixels first.
  GObjectPtr<GdkPixbuf> upright(gdk_pixbuf_apply_embedded_orientation(decoded));
  if (!upright) return bytes;
  auto shrunk = encode(upright.get(), type);
  return shrunk ? std::move(*shrunk) : std::move(bytes);
}

Task<std::vector<std::uint8_t>> downscaleImageForUpload(std::vector<std::uint8_t> bytes, std::string extension) {
  if (bytes.size() <= kUploadDownscaleOnWorkerBytes) co_return downscaleImageBytes(std::move(bytes), extension);
  // The closure owns its input while the worker runs, and is mutable so that it can move the bytes
  // on.
  auto shrink = [bytes = std::move(bytes), extension = std::move(extension)]() mutable {
    return downscaleImageBytes(std::move(bytes), extension);
  };
  co_return co_await WorkerPool::shared().run(std::move(shrink));
}

}  // namespace vessa
