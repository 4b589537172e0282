#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <gtkmm/box.h>
#include <gtkmm/main.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "frame_clock.h"
#include "core/async/clock.h"
#include "core/async/event_loop.h"
#include "engine/messenger.h"
#include "state/desktop_presence/desktop_presence.h"
#include "state/terminal/open_tabs.h"
#include "state/terminal/terminal_session_controller.h"
#include "support/temp_paths.h"
#include "ui/app/vessa_link_app.h"
#include "ui/frame/app_shell.h"

// The main window's frame under Xvfb, moved across the 750 breakpoint on
// every frame of the window's clock: how long each move takes from the
// frame that asked for it to the frame that painted the other layout,
// against the clock's refresh interval, and that the open tab's terminal
// starts no attach for it. Run with a display (see README).
namespace vessa {
namespace {


constexpr int kToggles = 100;
constexpr int kWide = 1000;
constexpr int kNarrow = 700;

void BM_FrameLayoutToggle(benchmark::State& state) {
  if (!displayReady()) return state.SkipWithError("no display");
  EventLoop loop(std::make_shared<SystemClock>());
  engine::Engine engine;
  test::TempDir directory;
  auto container = std::make_unique<ProviderContainer>(std::vector<ProviderOverride>{
      appMessengerOverride(engine.appMessenger()), test::pathsInsideOverride(directory),
      test::databaseInsideOverride(directory)});
  {
    Gtk::Window window;
    window.set_default_size(kWide, 700);
    // The window keeps its size; the root's width changes within it, so the
    // window system's round trip is not measured.
    Gtk::Box holder;
    auto* root = Gtk::make_managed<ui::VessaLinkApp>(*container, window);
    root->set_halign(Gtk::ALIGN_START);
    root->set_size_request(kWide, -1);
    holder.pack_start(*root, Gtk::PACK_EXPAND_WIDGET);
    window.add(holder);
    window.show_all();
    auto& shell = root->shell();
    pumpUntil([&] { return shell.get_allocated_width() == kWide && shell.wide(); });

    container->read(tabsProvider.notifier())
        ->openOrSelect(std::string("tmux new -A -s build"), nullptr, "local", std::nullopt, "build", "build");
    auto controller = container->read(tabsProvider)->tabs.front()->controller;
    int attaches = 0;
    auto counting = controller->status().addListener([&] {
      if (controller->status().value() == TabStatus::attaching) ++attaches;
    });

    GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window.gobj()));
    std::vector<double> moves;
    double refresh = 0;
    for (auto _ : state) {
      moves.clear();
      int toggles = 0;
      bool wantWide = false;
      gint64 askedAt = 0;
      bool waiting = false;
      // Each painted frame ends the move it waited for and asks for the next.
      std::function<void()> onPainted = [&] {
        const gint64 frameTime = gdk_frame_clock_get_frame_time(clock);
        gint64 interval = 0, presentation = 0;
        gdk_frame_clock_get_refresh_info(clock, frameTime, &interval, &presentation);
        refresh = static_cast<double>(interval);
        if (waiting && shell.wide() == wantWide) {
          moves.push_back(static_cast<double>(frameTime - askedAt));
          waiting = false;
        }
        if (!waiting && toggles < kToggles) {
          wantWide = !wantWide;
          root->set_size_request(wantWide ? kWide : kNarrow, -1);
          askedAt = frameTime;
          waiting = true;
          ++toggles;
        }
      };
      const gulong painted = g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer data) {
                                                (*static_cast<std::function<void()>*>(data))();
                                              }),
                                              &onPainted);
      gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_PAINT);
      pumpUntil([&] { return toggles == kToggles && !waiting; });
      g_signal_handler_disconnect(clock, painted);
    }
    std::sort(moves.begin(), moves.end());
    if (!moves.empty()) {
      state.counters["refresh_ms"] = refresh / 1000;
      state.counters["p95_ms"] = moves[std::min(moves.size() - 1, moves.size() * 95 / 100)] / 1000;
      state.counters["max_ms"] = moves.back() / 1000;
      state.counters["over_one_refresh"] = static_cast<double>(
          std::count_if(moves.begin(), moves.end(), [&](double us) { return us > refresh + 500; }));
      state.counters["moves"] = static_cast<double>(moves.size());
    }
    state.counters["attaches"] = attaches;
  }
  container.reset();
  settle(loop, std::chrono::seconds(30));
}
BENCHMARK(BM_FrameLayoutToggle)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace vessa
