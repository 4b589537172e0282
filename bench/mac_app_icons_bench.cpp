// Normalising one batch of host application icons (12 PNGs of 128 pixels,
// half full-bleed squares, half standard icons with a margin), against
// decoding and encoding the same 12 PNGs with Cairo and nothing between.
// Goal: at most 3x the anchor. The same batch normalised on the catalogue's
// worker while the main loop runs: goal, no loop turn later than 16 ms
// (max_loop_stall_ms, the latest a 2 ms tick of the loop ran during it).

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "core/async/event_loop.h"
#include "loop_ticker.h"
#include "domain/virtual_display/mac_app_icons.h"
#include "state/virtual_display/mac_apps.h"

namespace vessa {
namespace {

constexpr int kIconsPerBatch = 12;
// Both benchmarks are registered with Iterations(1), so these rounds, not the library's
// iterations, supply the samples behind each median.
constexpr int kRounds = 30;

// Smooth colour with a little grain, so the PNGs compress as artwork does.
MacAppIconImage artwork(int index) {
  const int size = 128;
  // Four floats a pixel, 65,536 in all, in the order the loop below fills them: three colours,
  // then alpha.
  MacAppIconImage image{size, size, true, std::vector<float>(size * size * 4)};
  const bool fullBleed = index % 2 == 0;
  // Seeded from the index alone, so an icon has the same pixels on each run; the unsigned
  // arithmetic wraps by design of the language.
  std::uint32_t seed = 977u * (index + 1);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      seed = seed * 1664525u + 1013904223u;
      // Measured from the pixel's centre to the icon's centre at 64. With radius 52 the disc
      // leaves 12 clear pixels at its sides: on row 64, x = 12 gives 51.5² + 0.5² = 2652.5, within
      // 2704, while x = 11 falls outside.
      const double dx = x + 0.5 - 64;
      const double dy = y + 0.5 - 64;
      const bool inside = fullBleed ? true : dx * dx + dy * dy <= 52.0 * 52.0;
      const float alpha = inside ? 255.0f : 0.0f;
      float* pixel = &image.pixels[(y * size + x) * 4];
      // Colours are scaled by alpha, so pixels outside the disc are zero in all four channels.
      pixel[0] = float((x * 2 + index * 20) % 256) * alpha / 255.0f;
      // The top four bits of the seed add 0 to 15, which puts the grain in this channel only.
      pixel[1] = float((y + (seed >> 28)) % 256) * alpha / 255.0f;
      pixel[2] = float((x + y + index * 7) % 256) * alpha / 255.0f;
      pixel[3] = alpha;
    }
  }
  return image;
}

// Read position in a PNG held elsewhere; the bytes must outlive it.
struct Cursor {
  const MacAppIconBytes* bytes;
  std::size_t at;
};

// Cairo's read callback has no way to report a short read, so it delivers the full length or
// fails.
cairo_status_t readBytes(void* closure, unsigned char* data, unsigned int length) {
  auto* cursor = static_cast<Cursor*>(closure);
  // Subtracting is sound because `at` never passes the size: it grows only after this check.
  if (cursor->bytes->size() - cursor->at < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, cursor->bytes->data() + cursor->at, length);
  cursor->at += length;
  return CAIRO_STATUS_SUCCESS;
}

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<MacAppIconBytes*>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

// Icons are encoded before the timing starts. Each round times normalising and then the anchor, so
// a slow spell of the machine tends to touch both.
void BM_MacAppIconBatch(benchmark::State& state) {
  std::vector<MacAppIconBytes> batch;
  for (int i = 0; i < kIconsPerBatch; ++i) batch.push_back(encodeMacAppIconPng(artwork(i)));
  std::vector<double> normalising;
  std::vector<double> anchor;
  // Summing the output sizes gives DoNotOptimize a value that depends on the results of both
  // halves.
  std::size_t written = 0;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      auto started = std::chrono::steady_clock::now();
      for (const auto& icon : batch) written += normalizeMacAppIcon(icon)->size();
      normalising.push_back(millisecondsSince(started));

      started = std::chrono::steady_clock::now();
      for (const auto& icon : batch) {
        // A new cursor for each icon starts at byte 0; it is used up while the surface is created.
        Cursor cursor{&icon, 0};
        cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(readBytes, &cursor);
        MacAppIconBytes out;
        cairo_surface_write_to_png_stream(surface, appendBytes, &out);
        cairo_surface_destroy(surface);
        written += out.size();
      }
      anchor.push_back(millisecondsSince(started));
    }
  }
  benchmark::DoNotOptimize(written);
  state.counters["batch_ms"] = median(normalising);
  state.counters["anchor_ms"] = median(anchor);
  // Divides the two medians, rather than taking the median of each round's ratio.
  state.counters["ratio_to_anchor"] = median(normalising) / median(anchor);
}
BENCHMARK(BM_MacAppIconBatch)->Iterations(1)->Unit(benchmark::kMillisecond);

// Runs the batch as a task while this thread turns the event loop until the task completes.
void BM_MacAppIconBatchOnWorker(benchmark::State& state) {
  MacAppIconMap batch;
  for (int i = 0; i < kIconsPerBatch; ++i) {
    // The index in the path keeps the keys distinct, so the map holds all 12 icons.
    batch.emplace("/Applications/App " + std::to_string(i) + ".app", encodeMacAppIconPng(artwork(i)));
  }
  EventLoop loop(std::make_shared<SystemClock>());
  double maxStall = 0;
  std::vector<double> batches;
  std::size_t normalised = 0;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      // One ticker a round, armed before the work starts and cancelled when the round's scope
      // ends, so its lateness covers that round alone.
      LoopTicker ticker(loop.clock());
      const auto started = std::chrono::steady_clock::now();
      auto done = normalizeMacAppIconsOnWorker(batch).start();
      while (!done.isCompleted()) loop.iterate(true);
      batches.push_back(millisecondsSince(started));
      normalised += done.value().size();
      // Keeps the worst round instead of a median, since the goal is a bound on the latest turn.
      maxStall = std::max(maxStall, ticker.maxLateMs());
    }
  }
  benchmark::DoNotOptimize(normalised);
  state.counters["batch_ms"] = median(batches);
  state.counters["max_loop_stall_ms"] = maxStall;
}
BENCHMARK(BM_MacAppIconBatchOnWorker)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vessa
