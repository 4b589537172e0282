#include <benchmark/benchmark.h>
#include <gtkmm/box.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "l10n/l10n_context.h"
#include "main_window_screen.h"

// The app language switched in the settings, English to German, French,
// Spanish, Russian, Japanese or Traditional Chinese and back, from the setter
// (which writes the database; the root follows its watch and builds the
// frame again in the new language) to the first frame that painted the new
// frame, beside the same rebuild in the language already shown as the
// anchor, alternating in one run: a new frame made while the old one lives,
// put in its place and the old one dropped, as the root remounts it. Run
// with a display.
namespace vessa {
namespace {

using settings_bench::medianOf;

constexpr int kWidth = 1600;
constexpr int kHeight = 900;

void BM_SettingsLanguageRebuild(benchmark::State& state, const char* language) {
  if (!displayReady()) return state.SkipWithError("no display");
  settings_bench::MainWindowScreen screen(kWidth, kHeight);
  auto& window = screen.window();
  auto& root = screen.root();
  auto preferences = screen.preferences();
  finishOnLoop(preferences->setAppLanguage(std::string("en")));
  pumpUntil([&] { return root.state().locale.toLanguageTag() == "en"; });
  settings_bench::pauseFor(window);

  auto newFrame = [&](const LocalizationScope& scope) {
    return std::make_unique<ui::AppShell>(
        screen.container(), scope.context(), [&root] { return root.paintedTheme(); }, root.overlay());
  };

  std::vector<double> changeWall, changeCpu, toLanguage, sameWall, sameCpu;
  bool away = false;
  for (auto _ : state) {
    away = !away;
    const ui::AppShell* before = &root.shell();
    Future<void> written;
    const auto change = settings_bench::timeToPaint(
        window, [&] { written = preferences->setAppLanguage(std::string(away ? language : "en")); },
        [&](const Gdk::Rectangle& clip) {
          return &root.shell() != before && settings_bench::drawsAllOf(window, clip, root.shell());
        });
    settings_bench::pauseFor(window);
    finishOnLoop(written);
    // The tag as the settings store it: "zh-Hant" is a script as well as a language.
    if (root.state().locale.toLanguageTag() != (away ? language : "en")) {
      return state.SkipWithError("the window did not take the new language");
    }
    changeWall.push_back(change.wallMs);
    changeCpu.push_back(change.cpuMs);
    if (away) toLanguage.push_back(change.wallMs);
    state.SetIterationTime(change.wallMs / 1000);

    // The root's own frame waits aside, alive, while the anchor's frames
    // take its place; so no service the frames share restarts.
    LocalizationScope scope;
    scope.resolve(root.state().locale);
    auto& holder = dynamic_cast<Gtk::Box&>(*root.shell().get_parent());
    holder.remove(root.shell());
    auto shown = newFrame(scope);
    holder.pack_start(*shown, Gtk::PACK_EXPAND_WIDGET);
    shown->show();
    settings_bench::pauseFor(window);
    std::unique_ptr<ui::AppShell> next;
    const auto same = settings_bench::timeToPaint(
        window,
        [&] {
          next = newFrame(scope);
          holder.remove(*shown);
          shown.reset();
          holder.pack_start(*next, Gtk::PACK_EXPAND_WIDGET);
          next->show();
        },
        [&](const Gdk::Rectangle& clip) { return next && settings_bench::drawsAllOf(window, clip, *next); });
    settings_bench::pauseFor(window);
    sameWall.push_back(same.wallMs);
    sameCpu.push_back(same.cpuMs);
    holder.remove(*next);
    next.reset();
    holder.pack_start(root.shell(), Gtk::PACK_EXPAND_WIDGET);
    root.shell().show();
    settings_bench::pauseFor(window);
  }
  const double change = medianOf(changeWall);
  const double same = medianOf(sameWall);
  state.counters["change_median_ms"] = change;
  state.counters["to_language_median_ms"] = medianOf(toLanguage);
  state.counters["same_language_median_ms"] = same;
  state.counters["change_per_same_language"] = same > 0 ? change / same : 0;
  state.counters["change_cpu_median_ms"] = medianOf(changeCpu);
  state.counters["same_language_cpu_median_ms"] = medianOf(sameCpu);
}
[[maybe_unused]] const bool kLanguagesRegistered = [] {
  const std::pair<const char*, const char*> languages[] = {{"german", "de"},   {"french", "fr"},
                                                           {"spanish", "es"},  {"russian", "ru"},
                                                           {"japanese", "ja"}, {"traditional_chinese", "zh-Hant"}};
  for (const auto& [name, tag] : languages) {
    benchmark::RegisterBenchmark((std::string("BM_SettingsLanguageRebuild/") + name).c_str(),
                                 BM_SettingsLanguageRebuild, tag)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(10)
        ->UseManualTime();
  }
  return true;
}();

}  // namespace
}  // namespace vessa
