// The display capture of a 1280x800 headless desktop at 30 fps, with `yes`
// scrolling in its terminal: frames a second, buffer to frames event
// latency, and the longest main-loop gap while `create` waits for the X
// server. Anchor, in the same run: gst-launch-1.0 with the same source,
// caps and encoder into fakesink, on the same display.
// Goals: >= 28 fps and >= 0.95x the anchor; p95 latency <= 50 ms; no gap
// over 50 ms during create.

#include <benchmark/benchmark.h>
#include <glib.h>
#include <gst/gst.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/event_channel.h"
#include "engine/messenger.h"
#include "engine/method_channel.h"
#include "engine/plugin_registry.h"
#include "virtual_display/vd_capture_pipeline.h"
#include "virtual_display/virtual_display_plugin.h"

namespace {

using namespace std::chrono_literals;
using vessa::engine::Value;
using vessa::engine::ValueMap;

constexpr int width = 1280;
constexpr int height = 800;
constexpr int fps = 30;
constexpr auto span = 20s;

bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    g_main_context_iteration(nullptr, TRUE);
  }
  return true;
}

int64_t nowNs() { return g_get_monotonic_time() * 1000; }

// Buffers gst-launch-1.0 passes to fakesink in `span` on the display.
double anchorFps(const std::string& display) {
  std::string source = "ximagesrc display-name=\"" + display +
                       "\" use-damage=false show-pointer=true startx=0 starty=0 endx=" + std::to_string(width - 1) +
                       " endy=" + std::to_string(height - 1);
  auto encoder = vessa::runner::installedEncoderDescription(fps, 6'000'000);
  std::string launch = vessa::runner::captureLaunchString(source, fps, encoder.value_or("fakesink"));
  launch = launch.substr(0, launch.find("appsink")) + "fakesink silent=false";
  std::string command = "timeout -s INT " + std::to_string(span.count()) + " gst-launch-1.0 -v " + launch +
                        " 2>&1 | grep -c 'last-message = chain'";
  FILE* output = ::popen(command.c_str(), "r");
  if (output == nullptr) return 0;
  long count = 0;
  if (std::fscanf(output, "%ld", &count) != 1) count = 0;
  ::pclose(output);
  return static_cast<double>(count) / static_cast<double>(span.count());
}

void BM_DisplayCaptureHeadless(benchmark::State& state) {
  if (g_find_program_in_path("Xvfb") == nullptr) {
    state.SkipWithError("Xvfb is not installed");
    return;
  }
  for (auto _ : state) {
    auto engine = std::make_unique<vessa::engine::Engine>();
    auto plugin = vessa::runner::virtual_display_plugin_register_with_registry(engine->plugins());
    vessa::engine::MethodChannel control(engine->appMessenger(), "vessa.vd/control");
    vessa::engine::EventChannel frames(engine->appMessenger(), "vessa.vd/frames");

    bool measuring = false;
    int64_t frameCount = 0;
    std::vector<double> latenciesMs;
    auto subscription = frames.listen({}, [&](const Value& event) {
      if (!measuring) return;
      const auto& bytes = event.get<vessa::engine::Bytes>();
      uint64_t ptsUs = 0;
      for (int at = 0; at < 8; ++at) ptsUs |= uint64_t{bytes[1 + at]} << (8 * at);
      auto self = plugin.lock();
      if (!self || !self->state().capturePipeline) return;
      int64_t base = static_cast<int64_t>(gst_element_get_base_time(self->state().capturePipeline.get()));
      latenciesMs.push_back(static_cast<double>(nowNs() - base - static_cast<int64_t>(ptsUs) * 1000) / 1e6);
      ++frameCount;
    });

    // The loop's longest pause while create starts the server.
    int64_t lastTick = nowNs();
    int64_t largestGapNs = 0;
    struct Ticks {
      int64_t* last;
      int64_t* largest;
    } ticks{&lastTick, &largestGapNs};
    guint ticker = g_timeout_add(
        5,
        [](gpointer data) -> gboolean {
          auto* t = static_cast<Ticks*>(data);
          int64_t now = nowNs();
          *t->largest = std::max(*t->largest, now - *t->last);
          *t->last = now;
          return G_SOURCE_CONTINUE;
        },
        &ticks);
    std::optional<vessa::engine::MethodResponse> created;
    control.invokeMethod("create",
                         Value(ValueMap{{"mode", "virtual"}, {"w", width}, {"h", height}, {"scale", 1}, {"fps", fps}}),
                         [&](vessa::engine::MethodResponse response) { created = std::move(response); });
    spinUntil([&] { return created.has_value(); }, 30s);
    g_source_remove(ticker);
    if (!created || !created->isSuccess()) {
      state.SkipWithError("create failed");
      return;
    }
    std::string display = plugin.lock()->state().virtualDisplayName;
    // The terminal scrolls as fast as it can: a screen that changes every frame.
    std::string type = "DISPLAY=" + display +
                       " sh -c 'w=$(xdotool search --sync --class XTerm | head -n1); xdotool windowactivate --sync $w; "
                       "xdotool type --delay 5 yes; xdotool key Return' >/dev/null 2>&1";
    // In the background: the terminal starts from the plugin's main loop,
    // once the window manager owns the screen, so the loop must keep running.
    type += " &";
    std::system(type.c_str());
    spinUntil([] { return false; }, 3s);

    measuring = true;
    auto start = std::chrono::steady_clock::now();
    spinUntil([] { return false; }, span);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    measuring = false;

    std::optional<vessa::engine::MethodResponse> destroyed;
    control.invokeMethod("destroy", {}, [&](vessa::engine::MethodResponse response) { destroyed = std::move(response); });
    spinUntil([&] { return destroyed.has_value(); }, 10s);
    double anchor = anchorFps(display);

    std::sort(latenciesMs.begin(), latenciesMs.end());
    double p95 = latenciesMs.empty() ? 0 : latenciesMs[latenciesMs.size() * 95 / 100];
    double captured = static_cast<double>(frameCount) / seconds;
    state.counters["fps"] = captured;
    state.counters["anchor_fps"] = anchor;
    state.counters["vs_anchor"] = anchor > 0 ? captured / anchor : 0;
    state.counters["p95_latency_ms"] = p95;
    state.counters["create_gap_ms"] = static_cast<double>(largestGapNs) / 1e6;
    subscription.cancel();
    engine.reset();
  }
}
BENCHMARK(BM_DisplayCaptureHeadless)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
