// This computer viewing its headless display as theatre mode shows it, in a
// 1280x720 window: the program's own display host service, a viewer session
// over the local handle with the real decoder, and the video view painting
// the decoder's texture. With numbers scrolling in the headless terminal,
// for 20 s:
// - buffer to painted, p95: the time a frame is painted minus its capture
//   time (its pts plus the capture pipeline's base time);
// - anchor, p95: the display plugin's capture to frames event latency, as
//   display_capture_bench measures it, on a headless display of the same
//   size. The host service holds the frames channel while it serves, and a
//   channel has one listener, so the anchor runs first in this process, on
//   the server and terminal the viewer then reuses;
// - added: the difference; and the frames painted a second.
// Goals: p95 buffer to painted <= 100 ms; the viewer adds <= 50 ms.
//
// The dock over the same picture (BM_DisplayDockOverPicture): the viewer as
// above, with the control dock as the full-screen pill over the picture and
// as the strip under it, for 10 s each: both hidden (the anchor); the screen's
// refreshes five times a second, the same inputs again with session reports
// that change nothing shown; buttons changing their faces five times a
// second; and those with a tooltip shown each second. Per stretch the p95
// buffer to painted and the video view's repaints, paints of a frame already
// painted. Goals: the refreshes within 5 % of the anchor and no repaint.
// The faces and tooltips are reported beside them: a change drawn over the
// picture has the picture under it painted again.

#include <benchmark/benchmark.h>
#include <glib.h>
#include <gst/gst.h>
#include <gtk/gtk.h>
#include <gtkmm/box.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/main.h>
#include <gtkmm/overlay.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/virtual_display/display_port.h"
#include "core/async/clock.h"
#include "core/async/event_loop.h"
#include "core/providers/provider_container.h"
#include "domain/virtual_display/vd_source_preference.h"
#include "engine/event_channel.h"
#include "engine/messenger.h"
#include "engine/method_channel.h"
#include "engine/plugin_registry.h"
#include "services/connection/host_connection.h"
#include "services/local_host/local_pty_connector.h"
#include "state/app_core/app_messenger.h"
#include "state/app_core/app_textures.h"
#include "state/hosts/hosts_provider.h"
#include "state/virtual_display/vd_decoder.h"
#include "state/virtual_display/vd_host_service.h"
#include "state/virtual_display/virtual_display_session.h"
#include "support/closed_port.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"
#include "l10n/gen/app_localizations.h"
#include "theme/app_theme.h"
#include "ui/virtual_display/display_control_dock.h"
#include "ui/virtual_display/vd_video_view.h"
#include "virtual_display/vd_decoder.h"
#include "virtual_display/virtual_display_plugin.h"

namespace {

using namespace std::chrono_literals;
using vessa::engine::Value;
using vessa::engine::ValueMap;

constexpr int viewWidth = 1280;
constexpr int viewHeight = 720;
constexpr auto warmUp = 3s;
constexpr auto span = 20s;
// What the session asks a virtual display of 16:9 in this viewport for:
// half the viewport in points at two pixels a point.
constexpr int virtualScale = 2;

bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    g_main_context_iteration(nullptr, TRUE);
  }
  return true;
}

void spinFor(std::chrono::milliseconds limit) {
  // A timer, so a loop with nothing else to do still wakes in time.
  guint wake = g_timeout_add(20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  spinUntil([] { return false; }, limit);
  g_source_remove(wake);
}

double percentile(std::vector<double> values, std::size_t percent) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, values.size() * percent / 100)];
}

struct Latencies {
  double p50 = 0;
  double p95 = 0;
};

struct Anchor {
  Latencies latencies;
  // The headless display measured, busy from then on.
  std::string display;
};

Latencies latenciesOf(const std::vector<double>& valuesMs) {
  return {percentile(valuesMs, 50), percentile(valuesMs, 95)};
}

bool installed(const char* program) {
  gchar* path = g_find_program_in_path(program);
  const bool found = path != nullptr;
  g_free(path);
  return found;
}

// Milliseconds from the capture of the frame stamped `ptsUs` to now; none
// while no capture runs.
std::optional<double> sinceCaptureMs(const std::weak_ptr<vessa::runner::VirtualDisplayPlugin>& plugin,
                                     std::int64_t ptsUs) {
  auto self = plugin.lock();
  if (!self || !self->state().capturePipeline) return std::nullopt;
  const auto base = static_cast<std::int64_t>(gst_element_get_base_time(self->state().capturePipeline.get()));
  return static_cast<double>(g_get_monotonic_time() * 1000 - base - ptsUs * 1000) / 1e6;
}

// Scrolls counting numbers in the headless display's terminal, as fast as
// it can: its picture changes every frame (`yes` would scroll a column of
// the same letter, the same picture every time). In the background, as the
// terminal starts from the plugin's main loop once the window manager owns
// the screen.
void makeBusy(const std::string& display) {
  std::string type = "DISPLAY=" + display +
                     " sh -c 'w=$(xdotool search --sync --class XTerm | head -n1); xdotool windowactivate --sync $w; "
                     "xdotool type --delay 5 \"seq 999999999999\"; xdotool key Return' >/dev/null 2>&1 &";
  std::system(type.c_str());
}

// The plugin's own measure: capture to frames event on a headless display
// of `points` for `span`; the display stays for the viewer.
std::optional<Anchor> anchorLatencies(vessa::engine::Engine& engine,
                                         const std::weak_ptr<vessa::runner::VirtualDisplayPlugin>& plugin,
                                         vessa::VdSize points) {
  vessa::engine::MethodChannel control(engine.appMessenger(), "vessa.vd/control");
  vessa::engine::EventChannel frames(engine.appMessenger(), "vessa.vd/frames");
  bool measuring = false;
  std::vector<double> latenciesMs;
  auto subscription = frames.listen({}, [&](const Value& event) {
    if (!measuring) return;
    const auto& bytes = event.get<vessa::engine::Bytes>();
    std::uint64_t ptsUs = 0;
    for (int at = 0; at < 8; ++at) ptsUs |= std::uint64_t{bytes[1 + at]} << (8 * at);
    if (auto latency = sinceCaptureMs(plugin, static_cast<std::int64_t>(ptsUs))) latenciesMs.push_back(*latency);
  });
  std::optional<vessa::engine::MethodResponse> created;
  control.invokeMethod("create",
                       Value(ValueMap{{"mode", "virtual"},
                                      {"w", points.w},
                                      {"h", points.h},
                                      {"scale", virtualScale},
                                      {"fps", 30}}),
                       [&](vessa::engine::MethodResponse response) { created = std::move(response); });
  spinUntil([&] { return created.has_value(); }, 30s);
  if (!created || !created->isSuccess()) return std::nullopt;
  const std::string display = plugin.lock()->state().virtualDisplayName;
  makeBusy(display);
  spinFor(warmUp);
  measuring = true;
  spinFor(span);
  measuring = false;
  subscription.cancel();
  // The capture ends; the headless server and its terminal stay for the viewer.
  std::optional<vessa::engine::MethodResponse> destroyed;
  control.invokeMethod("destroy", {}, [&](vessa::engine::MethodResponse response) { destroyed = std::move(response); });
  spinUntil([&] { return destroyed.has_value(); }, 10s);
  return Anchor{latenciesOf(latenciesMs), display};
}

// This computer's display service and a viewer of its virtual display
// streaming into a window of its own, set up as the app sets them up.
struct ThisComputerViewer {
  std::unique_ptr<vessa::ProviderContainer> container;
  vessa::ProviderSubscription hostService;
  std::shared_ptr<vessa::HostConnection> connection;
  std::shared_ptr<vessa::VirtualDisplaySession> session;
  std::unique_ptr<Gtk::Window> window;

  ThisComputerViewer(vessa::engine::Engine& engine, vessa::test::TempDir& directory)
      : container(std::make_unique<vessa::ProviderContainer>(std::vector<vessa::ProviderOverride>{
            vessa::appMessengerOverride(engine.appMessenger()), vessa::appTexturesOverride(engine.textures()),
            vessa::test::pathsInsideOverride(directory), vessa::test::databaseInsideOverride(directory)})),
        hostService(container->listen(vessa::vdHostServiceProvider, [](const auto&, const auto&) {}, true)),
        connection(std::make_shared<vessa::HostConnection>(
            std::make_shared<vessa::ChannelNotifier>(vessa::ConnectionChannel::thisMac),
            std::make_shared<vessa::LocalPtyConnector>(), nullptr, vessa::localHost(),
            [](std::string, vessa::Json) {}, "")) {
    connection->start();
    vessa::VirtualDisplaySessionParams params;
    params.connection = connection;
    params.preference.mode = "virtual";
    params.preference.virtualAspect = vessa::VdVirtualAspect::sixteenNine;
    params.requestedWindow = [] { return std::optional<std::int64_t>(); };
    params.storeMirrorPreference = [](vessa::VdSourcePreference) {};
    params.decoder = std::make_unique<vessa::VdDecoder>(engine.appMessenger());
    session = vessa::VirtualDisplaySession::create(std::move(params));
    session->updateViewport(viewWidth, viewHeight);
    (void)session->start();
    window = std::make_unique<Gtk::Window>();
    window->set_default_size(viewWidth, viewHeight);
    window->show_all();
  }

  // None once a texture streams; else why not.
  std::optional<std::string> waitForStream() {
    const bool streaming = spinUntil(
        [&] { return session->phase.value() == vessa::VdPhase::streaming && session->textureId.value().has_value(); },
        60s);
    if (streaming) return std::nullopt;
    const auto error = session->error.value();
    return "the viewer never streamed" + (error ? ": " + error->code + " " + error->msg : "");
  }

  void stop() {
    window.reset();
    session->dispose();
    connection->dispose();
    spinFor(1s);
    session.reset();
    connection.reset();
    hostService.close();
    container.reset();
    spinFor(1s);
  }
};

void BM_DisplayViewThisComputer(benchmark::State& state) {
  for (const char* program : {"Xvfb", "xdotool"}) {
    if (!installed(program)) {
      state.SkipWithError((std::string(program) + " is not installed").c_str());
      return;
    }
  }
  gst_init(nullptr, nullptr);
  if (!vessa::runner::installedDecoderFactory()) {
    state.SkipWithError("no H.264 decoder (avdec_h264 or openh264dec) is installed");
    return;
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    state.SkipWithError("no display for the viewer's window");
    return;
  }
  Gtk::Main::init_gtkmm_internals();
  // This computer serves its display on a port of its own, away from any
  // program running beside the benchmark; read once, before the host starts.
  ::setenv("VESSA_DISPLAY_PORT", std::to_string(vessa::test::closedLoopbackPort()).c_str(), 1);
  (void)vessa::displayPort();

  for (auto _ : state) {
    vessa::EventLoop loop(std::make_shared<vessa::SystemClock>());
    vessa::test::TempDir directory;
    auto engine = std::make_unique<vessa::engine::Engine>();
    auto plugin = vessa::runner::virtual_display_plugin_register_with_registry(engine->plugins());
    const vessa::VdSize points = vessa::vdVirtualDimensions(vessa::VdVirtualAspect::sixteenNine,
                                                            std::pair<double, double>{viewWidth, viewHeight});

    auto anchor = anchorLatencies(*engine, plugin, points);
    if (!anchor) {
      state.SkipWithError("the plugin's create failed");
      return;
    }

    ThisComputerViewer viewer(*engine, directory);
    if (const auto failure = viewer.waitForStream()) {
      state.SkipWithError(failure->c_str());
    } else {
      auto& session = viewer.session;
      auto& window = viewer.window;
      auto* view = Gtk::make_managed<vessa::ui::VdVideoView>(engine->textures(), *session->textureId.value());
      window->add(*view);
      window->show_all();

      bool measuring = false;
      std::int64_t lastPts = -1;
      std::vector<double> latenciesMs;
      // A frame drawn again (an expose, a resize) counts once.
      view->setOnPainted([&](std::int64_t ptsUs) {
        if (!measuring || ptsUs < 0 || ptsUs <= lastPts) return;
        lastPts = ptsUs;
        if (auto latency = sinceCaptureMs(plugin, ptsUs)) latenciesMs.push_back(*latency);
      });
      // A server started anew has an idle terminal.
      const std::string display = plugin.lock()->state().virtualDisplayName;
      if (display != anchor->display) makeBusy(display);
      spinFor(warmUp);
      measuring = true;
      const auto start = std::chrono::steady_clock::now();
      spinFor(span);
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      measuring = false;

      const Latencies painted = latenciesOf(latenciesMs);
      state.counters["p95_view_ms"] = painted.p95;
      state.counters["p95_anchor_ms"] = anchor->latencies.p95;
      state.counters["added_ms"] = painted.p95 - anchor->latencies.p95;
      // For reading the tails: the medians and what the viewer adds to them.
      state.counters["p50_view_ms"] = painted.p50;
      state.counters["p50_anchor_ms"] = anchor->latencies.p50;
      state.counters["added_p50_ms"] = painted.p50 - anchor->latencies.p50;
      state.counters["painted_fps"] = static_cast<double>(latenciesMs.size()) / seconds;
      if (auto size = view->frameSize()) {
        state.counters["frame_w"] = static_cast<double>(size->first);
        state.counters["frame_h"] = static_cast<double>(size->second);
      }
    }

    viewer.stop();
    engine.reset();
  }
}
BENCHMARK(BM_DisplayViewThisComputer)->Iterations(1)->Unit(benchmark::kSecond);

// What the video view painted over one stretch.
struct PaintCount {
  std::vector<double> latenciesMs;
  // Paints of a frame already painted: something else asked for them.
  int repaints = 0;
  // Dock changes made meanwhile.
  int changes = 0;
};

void BM_DisplayDockOverPicture(benchmark::State& state) {
  for (const char* program : {"Xvfb", "xdotool"}) {
    if (!installed(program)) {
      state.SkipWithError((std::string(program) + " is not installed").c_str());
      return;
    }
  }
  gst_init(nullptr, nullptr);
  if (!vessa::runner::installedDecoderFactory()) {
    state.SkipWithError("no H.264 decoder (avdec_h264 or openh264dec) is installed");
    return;
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    state.SkipWithError("no display for the viewer's window");
    return;
  }
  Gtk::Main::init_gtkmm_internals();
  ::setenv("VESSA_DISPLAY_PORT", std::to_string(vessa::test::closedLoopbackPort()).c_str(), 1);
  (void)vessa::displayPort();
  constexpr auto stretch = 10s;

  for (auto _ : state) {
    vessa::EventLoop loop(std::make_shared<vessa::SystemClock>());
    vessa::test::TempDir directory;
    auto engine = std::make_unique<vessa::engine::Engine>();
    auto plugin = vessa::runner::virtual_display_plugin_register_with_registry(engine->plugins());
    ThisComputerViewer viewer(*engine, directory);
    if (const auto failure = viewer.waitForStream()) {
      state.SkipWithError(failure->c_str());
    } else {
      auto& container = viewer.container;
      auto& session = viewer.session;
      auto& window = viewer.window;
      // The screen's layout: the picture with the pill over it, the strip under it.
      auto theme = [] { return vessa::AppTheme::light(vessa::defaultThemeSeed); };
      auto texts = vessa::lookupAppLocalizations(vessa::AppLocale{"en"});
      auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
      auto* canvas = Gtk::make_managed<Gtk::Overlay>();
      auto* view = Gtk::make_managed<vessa::ui::VdVideoView>(engine->textures(), *session->textureId.value());
      canvas->add(*view);
      auto* pill = Gtk::make_managed<vessa::ui::DisplayControlDock>(*container, session, theme, texts);
      auto* pillArea = Gtk::make_managed<Gtk::EventBox>();
      pillArea->set_visible_window(false);
      pillArea->add(*pill);
      pillArea->set_halign(Gtk::ALIGN_CENTER);
      pillArea->set_valign(Gtk::ALIGN_END);
      pillArea->set_margin_bottom(32);
      canvas->add_overlay(*pillArea);
      auto* strip = Gtk::make_managed<vessa::ui::DisplayControlDock>(*container, session, theme, texts);
      column->pack_start(*canvas, Gtk::PACK_EXPAND_WIDGET);
      column->pack_start(*strip, Gtk::PACK_SHRINK);
      window->add(*column);
      window->show_all();

      // What a stretch does to the docks five times a second: nothing; the
      // same inputs again; buttons that change their faces; and those with
      // a tooltip shown each second.
      enum class Changes { none, unchanged, faces, visible };
      Changes changes = Changes::none;
      int step = 0;
      int sent = 0;
      const auto dockInputs = [&](vessa::ui::DisplayDockPlacement placement) {
        vessa::ui::DisplayControlDockInputs inputs;
        inputs.hostId = "local";
        inputs.placement = placement;
        inputs.fullScreen = placement == vessa::ui::DisplayDockPlacement::floatingPill;
        inputs.quickAccessEnabled = step % 2 == 1;
        inputs.coverScreenEnabled = step % 3 == 1;
        inputs.twoFingerMode =
            step % 2 == 0 ? vessa::DisplayTwoFingerMode::viewport : vessa::DisplayTwoFingerMode::remote;
        inputs.onRestartMac = [] {};
        return inputs;
      };
      const auto sendInputs = [&] {
        pill->setInputs(dockInputs(vessa::ui::DisplayDockPlacement::floatingPill));
        strip->setInputs(dockInputs(vessa::ui::DisplayDockPlacement::windowedStrip));
      };
      session->audioAvailable.setValue(true);
      sendInputs();
      std::function<void()> tick = [&] {
        if (changes == Changes::none) return;
        ++sent;
        if (changes == Changes::unchanged) {
          // What every refresh of the screen does: the same inputs again, and
          // session reports that change nothing the docks show.
          sendInputs();
          std::vector<vessa::VdDisplay> displays{vessa::VdDisplay{sent, "Screen", 1920, 1080, 1.0, true, false}};
          session->displays.setValue(std::move(displays));
          return;
        }
        ++step;
        sendInputs();
        session->audioPlaying.setValue(step % 2 == 0);
        // Each second a tooltip shows, as a press of an announcing button does.
        if (changes == Changes::visible && step % 5 == 0) {
          for (auto* dock : {pill, strip}) {
            if (auto* button = dock->button(vessa::DisplayDockControl::twoFinger)) {
              button->tooltipKey().show(std::chrono::seconds(1));
            }
          }
        }
      };

      PaintCount* counting = nullptr;
      std::int64_t lastPts = -1;
      view->setOnPainted([&](std::int64_t ptsUs) {
        if (!counting || ptsUs < 0) return;
        if (ptsUs <= lastPts) {
          ++counting->repaints;
          return;
        }
        lastPts = ptsUs;
        if (auto latency = sinceCaptureMs(plugin, ptsUs)) counting->latenciesMs.push_back(*latency);
      });
      const std::string display = plugin.lock()->state().virtualDisplayName;
      makeBusy(display);
      spinFor(warmUp);

      guint ticker = g_timeout_add(
          200,
          [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_CONTINUE;
          },
          &tick);
      const auto run = [&](bool shown, Changes what) {
        PaintCount count;
        changes = Changes::none;
        pill->set_visible(shown);
        strip->set_visible(shown);
        spinFor(1s);
        sent = 0;
        changes = what;
        counting = &count;
        spinFor(std::chrono::duration_cast<std::chrono::milliseconds>(stretch));
        counting = nullptr;
        changes = Changes::none;
        count.changes = sent;
        return count;
      };
      const auto hidden = run(false, Changes::none);
      const auto unchanged = run(true, Changes::unchanged);
      const auto faces = run(true, Changes::faces);
      const auto visible = run(true, Changes::visible);
      g_source_remove(ticker);
      const double seconds = std::chrono::duration<double>(stretch).count();
      const double hiddenP95 = percentile(hidden.latenciesMs, 95);
      const double unchangedP95 = percentile(unchanged.latenciesMs, 95);
      const double visibleP95 = percentile(visible.latenciesMs, 95);
      state.counters["p95_hidden_ms"] = hiddenP95;
      state.counters["p95_unchanged_ms"] = unchangedP95;
      state.counters["p95_changing_ms"] = visibleP95;
      state.counters["unchanged_over_hidden"] = hiddenP95 > 0 ? unchangedP95 / hiddenP95 : 0;
      state.counters["changing_over_hidden"] = hiddenP95 > 0 ? visibleP95 / hiddenP95 : 0;
      state.counters["fps_hidden"] = static_cast<double>(hidden.latenciesMs.size()) / seconds;
      state.counters["fps_changing"] = static_cast<double>(visible.latenciesMs.size()) / seconds;
      // Paints of a frame already painted. Re-sent inputs and reports that
      // change nothing shown: none. A change the pill shows, and a tooltip
      // coming or going, repaints the picture under it.
      state.counters["repaints_hidden"] = hidden.repaints;
      state.counters["repaints_unchanged"] = unchanged.repaints;
      state.counters["repaints_faces"] = faces.repaints;
      state.counters["p95_faces_ms"] = percentile(faces.latenciesMs, 95);
      state.counters["repaints_changing"] = visible.repaints;
      state.counters["changes_unchanged"] = unchanged.changes;
      state.counters["changes_visible"] = visible.changes;
    }

    viewer.stop();
    engine.reset();
  }
}
BENCHMARK(BM_DisplayDockOverPicture)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
