// The viewer's decoder on a 1080p30 stream recorded from the display
// plugin's own capture of a busy headless desktop (`yes` scrolling in its
// terminal), fed through vessa.vd/decoder:
// - feed to texture mark, fed at the stream's pace: p95;
// - copy and paint: the texture copied into a Cairo image surface and
//   painted onto a 1920x1080 one, each marked frame;
// - throughput, fed all at once, against gst-launch-1.0 with h264parse and
//   avdec_h264 into fakesink on the same stream, in the same run (and, for
//   reading the figure, the same with the conversion to BGRx).
// Goals: p95 feed to mark <= 40 ms; copy and paint <= 5 ms a frame;
// throughput >= 0.9x the anchor.

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <glib.h>
#include <gst/gst.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/event_channel.h"
#include "engine/messenger.h"
#include "engine/method_channel.h"
#include "engine/plugin_registry.h"
#include "engine/texture_registry.h"
#include "virtual_display/vd_decoder.h"
#include "virtual_display/virtual_display_plugin.h"

namespace {

using namespace std::chrono_literals;
using vessa::engine::Bytes;
using vessa::engine::Value;
using vessa::engine::ValueMap;
using Clock = std::chrono::steady_clock;

constexpr int width = 1920;
constexpr int height = 1080;
constexpr int fps = 30;
constexpr auto recorded = 10s;
// The stream is fed this many times over for throughput, so the anchor's
// process start weighs little.
constexpr int throughputRepeats = 4;

bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > end) return false;
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(200);
  }
  return true;
}

void spinFor(std::chrono::milliseconds span) {
  spinUntil([] { return false; }, span);
}

double percentile(std::vector<double> values, int percent) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, values.size() * static_cast<size_t>(percent) / 100)];
}

double mean(const std::vector<double>& values) {
  if (values.empty()) return 0;
  double sum = 0;
  for (double value : values) sum += value;
  return sum / static_cast<double>(values.size());
}

std::optional<vessa::engine::MethodResponse> call(vessa::engine::MethodChannel& channel, std::string method,
                                                  Value arguments = {}, std::chrono::milliseconds limit = 30s) {
  std::optional<vessa::engine::MethodResponse> answer;
  channel.invokeMethod(std::move(method), std::move(arguments),
                       [&](vessa::engine::MethodResponse response) { answer = std::move(response); });
  spinUntil([&] { return answer.has_value(); }, limit);
  return answer;
}

// Frames events of the plugin's capture of a busy 1080p headless desktop,
// from a key frame on.
std::vector<Bytes> recordBusyDesktop(std::string* failure) {
  auto engine = std::make_unique<vessa::engine::Engine>();
  auto plugin = vessa::runner::virtual_display_plugin_register_with_registry(engine->plugins());
  vessa::engine::MethodChannel control(engine->appMessenger(), "vessa.vd/control");
  vessa::engine::EventChannel frames(engine->appMessenger(), "vessa.vd/frames");
  auto created = call(control, "create",
                      Value(ValueMap{{"mode", "virtual"}, {"w", width}, {"h", height}, {"scale", 1}, {"fps", fps}}));
  if (!created || !created->isSuccess()) {
    *failure = "create failed";
    return {};
  }
  std::string display = plugin.lock()->state().virtualDisplayName;
  std::string type = "DISPLAY=" + display +
                     " sh -c 'w=$(xdotool search --sync --class XTerm | head -n1); xdotool windowactivate --sync $w; "
                     "xdotool type --delay 5 yes; xdotool key Return' >/dev/null 2>&1 &";
  // In the background: the terminal is started from this loop, once the
  // window manager owns the screen, so waiting for it here would wait forever.
  std::system(type.c_str());
  spinFor(5s);
  std::vector<Bytes> stream;
  auto subscription = frames.listen({}, [&](const Value& event) {
    const auto& bytes = event.get<Bytes>();
    if (stream.empty() && bytes[0] != 1) return;
    stream.push_back(bytes);
  });
  call(control, "requestKeyframe");
  spinFor(recorded);
  subscription.cancel();
  call(control, "destroy");
  engine.reset();
  spinFor(100ms);
  return stream;
}

// Byte-stream H.264 as a file holds it: the access units one after another.
void writeElementaryStream(const std::filesystem::path& path, const std::vector<Bytes>& stream, int repeats) {
  std::ofstream out(path, std::ios::binary);
  for (int round = 0; round < repeats; ++round) {
    for (const Bytes& frame : stream) {
      out.write(reinterpret_cast<const char*>(frame.data()) + 9, static_cast<std::streamsize>(frame.size() - 9));
    }
  }
}

// Frames a second gst-launch-1.0 decodes the file at, its start included.
double anchorFramesPerSecond(const std::filesystem::path& path, size_t frames, const std::string& after = "") {
  std::string command = "gst-launch-1.0 -q filesrc location=\"" + path.string() +
                        "\" ! h264parse ! avdec_h264 ! " + after + "fakesink sync=false >/dev/null 2>&1";
  auto start = Clock::now();
  if (std::system(command.c_str()) != 0) return 0;
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return static_cast<double>(frames) / seconds;
}

Bytes withPts(Bytes frame, uint64_t ptsUs) {
  for (int at = 0; at < 8; ++at) frame[1 + at] = static_cast<uint8_t>(ptsUs >> (8 * at));
  return frame;
}

void BM_DisplayDecode1080p(benchmark::State& state) {
  if (g_find_program_in_path("Xvfb") == nullptr || g_find_program_in_path("xdotool") == nullptr) {
    state.SkipWithError("Xvfb and xdotool are needed");
    return;
  }
  gst_init(nullptr, nullptr);
  if (GstElementFactory* avdec = gst_element_factory_find("avdec_h264")) {
    gst_object_unref(avdec);
  } else {
    state.SkipWithError("avdec_h264 is not installed");
    return;
  }
  for (auto _ : state) {
    std::string failure;
    std::vector<Bytes> stream = recordBusyDesktop(&failure);
    if (stream.size() < 30) {
      state.SkipWithError(failure.empty() ? "too few frames recorded" : failure.c_str());
      return;
    }

    auto engine = std::make_unique<vessa::engine::Engine>();
    vessa::runner::virtual_display_plugin_register_with_registry(engine->plugins());
    vessa::engine::MethodChannel decoder(engine->appMessenger(), "vessa.vd/decoder");
    auto initialised = call(decoder, "init", Value(ValueMap{{"w", 0}, {"h", 0}}));
    if (!initialised || !initialised->isSuccess()) {
      state.SkipWithError("decoder init failed");
      return;
    }
    int64_t id = initialised->value().get<ValueMap>()["textureId"].get<int64_t>();
    vessa::engine::TextureRegistry& textures = engine->textures();
    auto texture = textures.texture(id);

    // What the view does with each frame: wrap the copy and paint it.
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(target);
    std::vector<double> paintMs;
    std::deque<Clock::time_point> fedAt;
    std::vector<double> markMs;
    bool paint = true;
    int marks = 0;
    Clock::time_point lastMark;
    textures.addFrameListener(id, [&] {
      auto now = Clock::now();
      ++marks;
      lastMark = now;
      // Matched to the oldest frame fed and not yet shown: a mark that
      // covers two frames counts as the older one's, which errs long.
      if (!fedAt.empty()) {
        markMs.push_back(std::chrono::duration<double, std::milli>(now - fedAt.front()).count());
        fedAt.pop_front();
      }
      if (!paint) return;
      auto started = Clock::now();
      auto pixels = texture->copyPixels();
      if (!pixels) return;
      cairo_surface_t* frame = cairo_image_surface_create_for_data(
          const_cast<uint8_t*>(pixels->pixels.data()), CAIRO_FORMAT_RGB24, static_cast<int>(pixels->width),
          static_cast<int>(pixels->height), static_cast<int>(pixels->width * 4));
      cairo_set_source_surface(cr, frame, 0, 0);
      cairo_paint(cr);
      cairo_surface_flush(target);
      cairo_surface_destroy(frame);
      paintMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
    });

    // At the stream's pace.
    uint64_t pts = 0;
    auto next = Clock::now();
    for (const Bytes& frame : stream) {
      fedAt.push_back(Clock::now());
      decoder.invokeMethod("feed", Value(withPts(frame, pts)));
      pts += 1'000'000 / fps;
      next += std::chrono::microseconds(1'000'000 / fps);
      while (Clock::now() < next) {
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(200);
      }
    }
    spinFor(500ms);
    int pacedMarks = marks;

    // All at once, the stream several times over, painting nothing.
    paint = false;
    fedAt.clear();
    call(decoder, "init", Value(ValueMap{{"w", 0}, {"h", 0}}));
    spinFor(200ms);
    marks = 0;
    size_t fed = 0;
    auto burstStart = Clock::now();
    for (int round = 0; round < throughputRepeats; ++round) {
      for (const Bytes& frame : stream) {
        decoder.invokeMethod("feed", Value(withPts(frame, pts)));
        pts += 1'000'000 / fps;
        ++fed;
      }
    }
    // Done when no mark has come for half a second.
    lastMark = Clock::now();
    spinUntil([&] { return Clock::now() - lastMark > 500ms; }, 120s);
    double burstSeconds = std::chrono::duration<double>(lastMark - burstStart).count();
    double decodedFps = static_cast<double>(fed) / burstSeconds;

    std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("vd-decode-bench-" + std::to_string(::getpid()) + ".h264");
    writeElementaryStream(file, stream, throughputRepeats);
    double anchor = anchorFramesPerSecond(file, fed);
    // Not a goal: the same with the conversion to the texture's layout,
    // which the plain anchor leaves out, to show what the rest costs.
    double convertingAnchor = anchorFramesPerSecond(file, fed, "videoconvert n-threads=0 ! video/x-raw,format=BGRx ! ");
    std::filesystem::remove(file);

    state.counters["frames"] = static_cast<double>(stream.size());
    state.counters["paced_marks"] = pacedMarks;
    state.counters["feed_to_mark_p95_ms"] = percentile(markMs, 95);
    state.counters["feed_to_mark_p50_ms"] = percentile(markMs, 50);
    state.counters["copy_paint_mean_ms"] = mean(paintMs);
    state.counters["copy_paint_p95_ms"] = percentile(paintMs, 95);
    state.counters["decode_fps"] = decodedFps;
    state.counters["anchor_fps"] = anchor;
    state.counters["vs_anchor"] = anchor > 0 ? decodedFps / anchor : 0;
    state.counters["converting_anchor_fps"] = convertingAnchor;

    cairo_destroy(cr);
    cairo_surface_destroy(target);
    engine.reset();
    spinFor(100ms);
  }
}
BENCHMARK(BM_DisplayDecode1080p)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
