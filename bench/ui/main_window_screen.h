#pragma once

// The main window as the application opens it, for the settings'
// benchmarks: the root view over the program's providers and a database in
// a temporary folder, signed in, with HOME there too and the checkout's
// bundled files; and the wall and main-thread time from a step to the
// painted frame that shows its outcome.

#include <gdkmm/rectangle.h>
#include <gtk/gtk.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/async/clock.h"
#include "core/async/event_loop.h"
#include "core/async/stream.h"
#include "core/providers/provider_container.h"
#include "engine/messenger.h"
#include "frame_clock.h"
#include "source_dir.h"
#include "state/auth/auth_providers.h"
#include "state/desktop_presence/desktop_presence.h"
#include "state/hosts/account_hosts_provider.h"
#include "state/settings/device_preferences.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"
#include "ui/app/vessa_link_app.h"
#include "ui/frame/app_shell.h"

namespace vessa::settings_bench {

// Sets an environment variable while it lives.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class MainWindowScreen {
 public:
  MainWindowScreen(int width, int height) {
    container_ = std::make_unique<ProviderContainer>(std::vector<ProviderOverride>{
        appMessengerOverride(engine_.appMessenger()), test::pathsInsideOverride(directory_),
        test::databaseInsideOverride(directory_),
        authUserProvider.overrideWith(
            [](Ref) { return Stream<std::optional<AuthUser>>::fromValues({AuthUser{"user-1", "ana@example.com"}}); }),
        authSignOutObservedProvider.overrideWith([](Ref) { return Stream<bool>::fromValues({false}); }),
        authRestoreSucceededProvider.overrideWith([](Ref) { return Stream<bool>::fromValues({true}); }),
        authRestoreFailedProvider.overrideWith([](Ref) { return Stream<bool>::fromValues({false}); }),
        accountHostsProvider.overrideWith([](Ref) { return Stream<std::vector<AccountHost>>::fromValues({{}}); })});
    window_.emplace();
    window_->set_default_size(width, height);
    root_ = Gtk::make_managed<ui::VessaLinkApp>(*container_, *window_);
    window_->add(*root_);
    window_->show_all();
    pumpUntil([&] { return root_->shell().get_allocated_width() == width; });
  }
  ~MainWindowScreen() {
    window_.reset();
    // A closed overlay lets go of its panels on the loop, and they still
    // reach the container's snack bar slot.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    container_.reset();
    settle(loop_, std::chrono::seconds(30));
  }
  MainWindowScreen(const MainWindowScreen&) = delete;
  MainWindowScreen& operator=(const MainWindowScreen&) = delete;

  Gtk::Window& window() { return *window_; }
  ui::VessaLinkApp& root() { return *root_; }
  ProviderContainer& container() { return *container_; }
  std::shared_ptr<DevicePreferencesNotifier> preferences() {
    return container_->read(devicePreferencesProvider.notifier());
  }

 private:
  EventLoop loop_{std::make_shared<SystemClock>()};
  test::TempDir directory_;
  ScopedVariable home_{"HOME", directory_.path().string()};
  ScopedVariable assets_{"VESSA_ASSETS_DIR", (transcript_bench::sourceDir() / "assets").string()};
  engine::Engine engine_;
  std::unique_ptr<ProviderContainer> container_;
  std::optional<Gtk::Window> window_;
  ui::VessaLinkApp* root_ = nullptr;
};

using BenchClock = std::chrono::steady_clock;

// Runs the main context for `duration`, long enough for what a step set
// moving to come to rest (the painted colours move for 200 ms), so that the
// next step starts from a still window; the gaps between the frames painted
// meanwhile, in milliseconds. The window's own spinners keep painting
// their small areas.
inline std::vector<double> pauseFor(Gtk::Window& window,
                                    std::chrono::milliseconds duration = std::chrono::milliseconds(400)) {
  std::vector<double> gaps;
  std::optional<BenchClock::time_point> lastPaint;
  PaintWatch watch(window, [&](GdkFrameClock*) {
    const auto now = BenchClock::now();
    if (lastPaint) gaps.push_back(std::chrono::duration<double, std::milli>(now - *lastPaint).count());
    lastPaint = now;
  });
  bool over = false;
  g_timeout_add(
      static_cast<guint>(duration.count()), +[](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &over);
  while (!over) g_main_context_iteration(nullptr, TRUE);
  return gaps;
}

struct PaintTiming {
  double wallMs = 0;
  // The main thread's share: workers and the frame clock's waits excluded.
  double cpuMs = 0;
};

// True when a draw of `window` clipped to `clip` (in the window's
// coordinates) painted all of `widget`.
inline bool drawsAllOf(Gtk::Window& window, const Gdk::Rectangle& clip, Gtk::Widget& widget) {
  int x = 0, y = 0;
  if (!widget.get_mapped() || !widget.translate_coordinates(window, 0, 0, x, y)) return false;
  return x >= clip.get_x() && y >= clip.get_y() &&
         x + widget.get_allocated_width() <= clip.get_x() + clip.get_width() &&
         y + widget.get_allocated_height() <= clip.get_y() + clip.get_height();
}

// Runs `act`, then the main context until a frame painted the window while
// `shows` held for its draw, which gets the area that draw covered.
inline PaintTiming timeToPaint(Gtk::Window& window, const std::function<void()>& act,
                               const std::function<bool(const Gdk::Rectangle& clip)>& shows) {
  bool drawnShowing = false;
  std::optional<PaintTiming> painted;
  const auto startWall = BenchClock::now();
  const double startCpu = threadCpuMicros();
  // After the default handler: the window's draw has drawn every child.
  auto drawn = window.signal_draw().connect(
      [&](const Cairo::RefPtr<Cairo::Context>& cairo) {
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        cairo->get_clip_extents(x1, y1, x2, y2);
        const Gdk::Rectangle clip(static_cast<int>(x1), static_cast<int>(y1), static_cast<int>(x2 - x1),
                                  static_cast<int>(y2 - y1));
        drawnShowing = drawnShowing || shows(clip);
        return false;
      },
      true);
  PaintWatch watch(window, [&](GdkFrameClock*) {
    if (!drawnShowing || painted) return;
    painted = PaintTiming{std::chrono::duration<double, std::milli>(BenchClock::now() - startWall).count(),
                          (threadCpuMicros() - startCpu) / 1000};
  });
  act();
  pumpUntil([&] { return painted.has_value(); }, std::chrono::seconds(60));
  drawn.disconnect();
  if (!painted) throw std::runtime_error("no frame showed the step's outcome within a minute");
  return *painted;
}

inline double medianOf(std::vector<double> samples) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  const auto middle = samples.size() / 2;
  return samples.size() % 2 == 1 ? samples[middle] : (samples[middle - 1] + samples[middle]) / 2;
}

}  // namespace vessa::settings_bench
