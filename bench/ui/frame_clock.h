#pragma once

// What the window benchmarks read from a window's frame clock: the painted
// frames of a scroll and the main thread's work up to a frame.

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/main.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/widget.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include <time.h>

#include "core/async/event_loop.h"
#include "core/async/future.h"

namespace vessa {

inline bool displayReady() {
  static const bool ready = [] {
    if (!gtk_init_check(nullptr, nullptr)) return false;
    Gtk::Main::init_gtkmm_internals();
    return true;
  }();
  return ready;
}

inline void pumpUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(120)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
}

// Runs the main context until `future` is done; its failure is thrown.
template <class T>
T finishOnLoop(Future<T> future) {
  pumpUntil([&] { return future.isCompleted(); }, std::chrono::seconds(60));
  if (!future.isCompleted()) throw std::runtime_error("a benchmark step did not finish in a minute");
  if (future.hasError()) std::rethrow_exception(future.error());
  if constexpr (!std::is_void_v<T>) return future.value();
}

// The main thread's CPU time: waiting for the next frame costs none, so an
// open is not rounded up to the frame clock's ticks.
inline double threadCpuMicros() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// Calls `onPainted` after every frame the window's clock paints.
class PaintWatch {
 public:
  PaintWatch(Gtk::Window& window, std::function<void(GdkFrameClock*)> onPainted)
      : clock_(gtk_widget_get_frame_clock(GTK_WIDGET(window.gobj()))), onPainted_(std::move(onPainted)) {
    handler_ =
        g_signal_connect(clock_, "after-paint",
                         G_CALLBACK(+[](GdkFrameClock* clock, PaintWatch* self) { self->onPainted_(clock); }), this);
  }
  ~PaintWatch() { g_signal_handler_disconnect(clock_, handler_); }
  PaintWatch(const PaintWatch&) = delete;
  PaintWatch& operator=(const PaintWatch&) = delete;

 private:
  GdkFrameClock* clock_;
  std::function<void(GdkFrameClock*)> onPainted_;
  gulong handler_ = 0;
};

struct FirstPaint {
  Gtk::Widget* view = nullptr;
  // Main-thread time from making the view to the frame that painted it.
  double micros = 0;
};

// Makes a view with `make`, places it with `place` and pumps until a painted
// frame shows what `painted` looks for; `refresh` gets the clock's refresh
// interval in microseconds. The caller removes and deletes the view.
inline FirstPaint firstPaint(Gtk::Window& window, const std::function<Gtk::Widget*()>& make,
                             const std::function<void(Gtk::Widget&)>& place,
                             const std::function<bool(Gtk::Widget&)>& painted, double& refresh) {
  bool shown = false;
  Gtk::Widget* view = nullptr;
  PaintWatch watch(window, [&](GdkFrameClock* clock) {
    shown = shown || (view != nullptr && painted(*view));
    gint64 interval = 0, presentation = 0;
    gdk_frame_clock_get_refresh_info(clock, gdk_frame_clock_get_frame_time(clock), &interval, &presentation);
    refresh = static_cast<double>(interval);
  });
  const double start = threadCpuMicros();
  view = make();
  place(*view);
  view->show_all();
  pumpUntil([&] { return shown; });
  return {view, threadCpuMicros() - start};
}

// Runs the main context until no worker holds a result for `loop` and
// nothing is ready: a loop must outlive what was handed to it, and rows let
// go are freed on idles that look for it.
inline void settle(EventLoop& loop, std::chrono::seconds limit = std::chrono::seconds(120)) {
  pumpUntil([&] { return loop.externalWork() == 0; }, limit);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// A shown window with a vertical scroller and the loop views run on.
struct ScrollerScreen {
  EventLoop loop{std::make_shared<SystemClock>()};
  Gtk::Window window;
  Gtk::ScrolledWindow scroller;
  explicit ScrollerScreen(int width) {
    window.set_default_size(width, 800);
    scroller.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    window.add(scroller);
    window.show_all();
    pumpUntil([&] { return window.get_mapped(); });
  }
  ~ScrollerScreen() { settle(loop); }
  ScrollerScreen(const ScrollerScreen&) = delete;
  ScrollerScreen& operator=(const ScrollerScreen&) = delete;
};

// Each iteration: `prepare`, then `make` a view into the scroller and time it
// to the frame that painted what `painted` looks for; the view is deleted.
inline void timeFirstPaints(benchmark::State& state, ScrollerScreen& screen, const std::function<Gtk::Widget*()>& make,
                            const std::function<bool(Gtk::Widget&)>& painted,
                            const std::function<void()>& prepare = [] {}) {
  double refresh = 0;
  for (auto _ : state) {
    prepare();
    const auto run = firstPaint(screen.window, make, [&](Gtk::Widget& view) { screen.scroller.add(view); }, painted,
                                refresh);
    state.SetIterationTime(run.micros / 1e6);
    screen.scroller.remove();
    delete run.view;
  }
  state.counters["refresh_ms"] = refresh / 1000;
}

struct ScrollRun {
  // Microseconds between consecutive painted frames, by their frame times.
  std::vector<double> intervals;
  double refreshInterval = 0;
};

// Moves `adjustment` by `step` on every frame of `widget`'s clock from its
// start to its end, as a fling through the whole list would.
inline ScrollRun scrollEndToEnd(Gtk::Window& window, Gtk::Widget& widget, const Glib::RefPtr<Gtk::Adjustment>& adjustment,
                         double step) {
  ScrollRun run;
  bool done = false;
  gint64 previous = 0;
  adjustment->set_value(0);
  PaintWatch watch(window, [&](GdkFrameClock* clock) {
    const gint64 frameTime = gdk_frame_clock_get_frame_time(clock);
    if (previous != 0) run.intervals.push_back(static_cast<double>(frameTime - previous));
    previous = frameTime;
    gint64 refresh = 0, presentation = 0;
    gdk_frame_clock_get_refresh_info(clock, frameTime, &refresh, &presentation);
    run.refreshInterval = static_cast<double>(refresh);
  });
  widget.add_tick_callback([&](const Glib::RefPtr<Gdk::FrameClock>&) {
    const double end = adjustment->get_upper() - adjustment->get_page_size();
    if (adjustment->get_value() >= end - 0.5) {
      done = true;
      return false;
    }
    adjustment->set_value(std::min(end, adjustment->get_value() + step));
    return true;
  });
  pumpUntil([&] { return done; });
  return run;
}

inline void report(benchmark::State& state, const ScrollRun& run) {
  auto frames = run.intervals;
  if (frames.empty()) return;
  std::sort(frames.begin(), frames.end());
  auto at = [&](double q) { return frames[std::min(frames.size() - 1, static_cast<std::size_t>(q * frames.size()))]; };
  state.counters["refresh_ms"] = run.refreshInterval / 1000;
  state.counters["p95_ms"] = at(0.95) / 1000;
  state.counters["max_ms"] = frames.back() / 1000;
  // A refresh and a little: frame times jitter by a few microseconds.
  state.counters["over_one"] = static_cast<double>(
      std::count_if(frames.begin(), frames.end(), [&](double us) { return us > run.refreshInterval + 500; }));
  state.counters["over_two"] = static_cast<double>(
      std::count_if(frames.begin(), frames.end(), [&](double us) { return us > 2 * run.refreshInterval + 500; }));
  state.counters["frames"] = static_cast<double>(frames.size());
}

}  // namespace vessa
