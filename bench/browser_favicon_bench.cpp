#include <benchmark/benchmark.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/async/clock.h"
#include "core/async/event_loop.h"
#include "core/memory/gobject_ptr.h"
#include "services/browser/favicon_service.h"

namespace vessa {
namespace {

constexpr std::size_t kIcoBytes = 512 * 1024;

void putLittleEndian(Blob& bytes, std::uint32_t value, int width) {
  for (int i = 0; i < width; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// An icon file as large sites ship them: 256, 200, 128 and 48 pixel
// pictures of 32 bits with a gradient (so that PNG encoding has work),
// padded to 512 KiB, the most an icon download keeps.
Blob largeIco() {
  const std::vector<int> sides = {256, 200, 128, 48};
  std::vector<Blob> images;
  for (const int side : sides) {
    Blob image;
    putLittleEndian(image, 40, 4);
    putLittleEndian(image, static_cast<std::uint32_t>(side), 4);
    putLittleEndian(image, static_cast<std::uint32_t>(2 * side), 4);
    putLittleEndian(image, 1, 2);
    putLittleEndian(image, 32, 2);
    for (int i = 0; i < 6; ++i) putLittleEndian(image, 0, 4);
    for (int y = 0; y < side; ++y) {
      for (int x = 0; x < side; ++x) {
        image.insert(image.end(), {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
                                   static_cast<std::uint8_t>(x ^ y), 255});
      }
    }
    image.insert(image.end(), static_cast<std::size_t>(((side + 31) / 32) * 4 * side), 0);
    images.push_back(std::move(image));
  }
  Blob file;
  putLittleEndian(file, 0, 2);
  putLittleEndian(file, 1, 2);
  putLittleEndian(file, static_cast<std::uint32_t>(sides.size()), 2);
  std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * sides.size());
  for (std::size_t i = 0; i < sides.size(); ++i) {
    const auto side = static_cast<std::uint8_t>(sides[i] == 256 ? 0 : sides[i]);
    file.insert(file.end(), {side, side, 0, 0});
    putLittleEndian(file, 1, 2);
    putLittleEndian(file, 32, 2);
    putLittleEndian(file, static_cast<std::uint32_t>(images[i].size()), 4);
    putLittleEndian(file, offset, 4);
    offset += static_cast<std::uint32_t>(images[i].size());
  }
  for (const auto& image : images) file.insert(file.end(), image.begin(), image.end());
  file.resize(kIcoBytes, 0);
  return file;
}

// The whole step a favicon takes: sniffing, the copy to a worker, decoding
// the largest picture, the blank test, PNG encoding and the copy back.
void BM_FaviconNormalizeIcoOnWorker(benchmark::State& state) {
  EventLoop loop(std::make_shared<SystemClock>());
  const Blob ico = largeIco();
  std::size_t pngBytes = 0;
  for (auto _ : state) {
    auto future = normalizeIconBytes(ico).start();
    while (!future.isCompleted()) loop.iterate(true);
    const std::optional<Blob> png = future.value();
    if (!png) {
      state.SkipWithError("the icon did not normalise");
      return;
    }
    pngBytes = png->size();
  }
  state.counters["png_bytes"] = static_cast<double>(pngBytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * ico.size()));
}
BENCHMARK(BM_FaviconNormalizeIcoOnWorker)->Unit(benchmark::kMillisecond);

// The anchor: gdk-pixbuf's icon loader reading the same file on this
// thread, no worker, no blank test, no encoding.
void BM_FaviconPixbufDecodeIcoAlone(benchmark::State& state) {
  const Blob ico = largeIco();
  for (auto _ : state) {
    GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("ico", nullptr));
    const bool read = gdk_pixbuf_loader_write(loader.get(), ico.data(), ico.size(), nullptr) &&
                      gdk_pixbuf_loader_close(loader.get(), nullptr);
    if (!read || gdk_pixbuf_loader_get_pixbuf(loader.get()) == nullptr) {
      state.SkipWithError("gdk-pixbuf did not read the icon");
      return;
    }
    benchmark::DoNotOptimize(gdk_pixbuf_loader_get_pixbuf(loader.get()));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * ico.size()));
}
BENCHMARK(BM_FaviconPixbufDecodeIcoAlone)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vessa
