#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "main_window_screen.h"

// The theme mode switched between light and dark in the settings, from the
// setter (which writes the database; the root follows its watch) to the
// first frame that painted the whole main window in the new theme, beside a
// redraw of the whole window with nothing changed as the anchor,
// alternating in one run. The painted colours then move for 200 ms; the
// longest gap between those frames is reported too. Run with a display.
namespace vessa {
namespace {

using settings_bench::medianOf;

constexpr int kWidth = 1600;
constexpr int kHeight = 900;

void BM_SettingsThemeModeRepaint(benchmark::State& state) {
  if (!displayReady()) return state.SkipWithError("no display");
  settings_bench::MainWindowScreen screen(kWidth, kHeight);
  auto& window = screen.window();
  auto& root = screen.root();
  auto preferences = screen.preferences();
  finishOnLoop(preferences->setThemeMode(ThemeMode::light));
  pumpUntil([&] { return !root.state().theme.colorScheme.isDark(); });
  settings_bench::pauseFor(window, std::chrono::seconds(1));

  std::vector<double> changeWall, changeCpu, repaintWall, repaintCpu;
  double worstTransitionGap = 0;
  bool dark = false;
  for (auto _ : state) {
    dark = !dark;
    Future<void> written;
    const auto change = settings_bench::timeToPaint(
        window, [&] { written = preferences->setThemeMode(dark ? ThemeMode::dark : ThemeMode::light); },
        [&](const Gdk::Rectangle& clip) {
          return root.state().theme.colorScheme.isDark() == dark && settings_bench::drawsAllOf(window, clip, root);
        });
    const auto transition = settings_bench::pauseFor(window);
    finishOnLoop(written);
    if (!transition.empty()) {
      worstTransitionGap = std::max(worstTransitionGap, *std::max_element(transition.begin(), transition.end()));
    }
    changeWall.push_back(change.wallMs);
    changeCpu.push_back(change.cpuMs);
    state.SetIterationTime(change.wallMs / 1000);

    const auto repaint = settings_bench::timeToPaint(
        window, [&] { root.queue_draw(); },
        [&](const Gdk::Rectangle& clip) { return settings_bench::drawsAllOf(window, clip, root); });
    settings_bench::pauseFor(window);
    repaintWall.push_back(repaint.wallMs);
    repaintCpu.push_back(repaint.cpuMs);
  }
  const double change = medianOf(changeWall);
  const double repaint = medianOf(repaintWall);
  state.counters["change_median_ms"] = change;
  state.counters["repaint_median_ms"] = repaint;
  state.counters["change_beyond_repaint_ms"] = change - repaint;
  state.counters["change_cpu_median_ms"] = medianOf(changeCpu);
  state.counters["repaint_cpu_median_ms"] = medianOf(repaintCpu);
  state.counters["transition_worst_gap_ms"] = worstTransitionGap;
}
BENCHMARK(BM_SettingsThemeModeRepaint)->Unit(benchmark::kMillisecond)->Iterations(20)->UseManualTime();

}  // namespace
}  // namespace vessa
