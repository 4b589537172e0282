// A key typed into the new-session launcher's draft terminal: the real pane
// in its terminal-first layout on this computer's General project, its shell
// attached in the private tmux, Claude ready so the ghost command shows.
// Each printable key enters where the terminal hands typed text on, and the
// main thread's CPU time of that call is taken: the line's reducer, the
// preview, the write to the shell and the pane brought up to date. Keys go
// in 40 to a line, each once the shell echoed the one before; Control-U
// then empties the line, which brings the preview back (timed apart). The
// anchor, in the same run, is `launchCommandPreview` alone with the pane's
// own inputs. Run with a display (see README).

#include <benchmark/benchmark.h>
#include <vte/vte.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "domain/agent_control/launch_commands.h"
#include "domain/settings/device_prefs.h"
#include "key_typing.h"
#include "launcher_account.h"
#include "state/launcher_pane/launcher_pane_model.h"
#include "state/settings/device_preferences.h"
#include "state/terminal/terminal_session_controller.h"
#include "state/theme/platform_brightness.h"
#include "ui/launcher_pane/new_session_launcher_pane.h"
#include "ui/terminal/terminal_screen.h"

namespace vessa {
namespace {

constexpr int kLines = 5;
constexpr int kKeysPerLine = 40;
constexpr const char* kCommand = "grep -rn reconnect src tests docs | less ";

long cursorColumn(VteTerminal* terminal) {
  glong column = 0, row = 0;
  vte_terminal_get_cursor_position(terminal, &column, &row);
  return column;
}

void BM_DraftTerminalKey(benchmark::State& state) {
  if (!displayReady()) return state.SkipWithError("no display");
  if (!test::TmuxFixture::available()) return state.SkipWithError("no tmux");
  LauncherAccount account;
  auto& container = account.container();
  finishOnLoop(container.read(devicePreferencesProvider.notifier())->setDetailViewMode(DetailViewMode::terminal));
  OverlayScreen screen(account.container());
  auto pane = std::make_unique<ui::NewSessionLauncherPane>(screen.context(account.container()), account.entry());
  screen.show(*pane);
  auto& model = pane->model();
  pumpUntil(
      [&] {
        return model.draftTerminal() && model.draftTerminal()->status().value() == TabStatus::attached &&
               pane->draftScreen() != nullptr && model.launchPreview().value().has_value();
      },
      std::chrono::seconds(30));
  if (!model.draftTerminal() || !model.launchPreview().value()) {
    return state.SkipWithError("the draft terminal or its ghost command did not show");
  }
  VteTerminal* terminal = pane->draftScreen()->model()->terminal();
  // The shell's prompt is drawn once the cursor stays put for 100 ms.
  long promptEnd = -1;
  const auto promptDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (int still = 0; still < 5 && std::chrono::steady_clock::now() < promptDeadline;) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    const long column = cursorColumn(terminal);
    still = column == promptEnd && column > 0 ? still + 1 : 0;
    promptEnd = column;
    g_usleep(20'000);
  }
  const auto controller = model.draftTerminal();
  const auto typeInto = [&](const std::string& text) { controller->terminal().onOutput(text); };
  const auto echoedTo = [&](long column) {
    pumpUntil([&] { return cursorColumn(terminal) == column; }, std::chrono::seconds(5));
    return cursorColumn(terminal) == column;
  };
  const auto brightness = appBrightnessForThemeMode(container.read(devicePreferencesProvider)->themeMode,
                                                    *container.read(platformBrightnessProvider));
  std::vector<double> keys, erases, previews;
  bool echoed = true;
  for (auto _ : state) {
    for (int line = 0; line < kLines && echoed; ++line) {
      for (int key = 0; key < kKeysPerLine && echoed; ++key) {
        const std::string typed(1, kCommand[key]);
        const double before = threadCpuMicros();
        typeInto(typed);
        keys.push_back(threadCpuMicros() - before);
        echoed = echoedTo(promptEnd + key + 1);
        // The anchor: the command line the ghost text shows, from the pane's inputs.
        const auto defaults = model.snapshot();
        const auto prompt = model.composedPrompt();
        const double previewStart = threadCpuMicros();
        const auto preview = launchCommandPreview(brightness, defaults, model.kind(), model.piFlavor(), prompt,
                                                  model.draftSessionId(), false);
        previews.push_back(threadCpuMicros() - previewStart);
        benchmark::DoNotOptimize(preview);
      }
      const double before = threadCpuMicros();
      typeInto("\x15");
      erases.push_back(threadCpuMicros() - before);
      echoed = echoed && echoedTo(promptEnd);
    }
  }
  const bool ghostBack = model.launchPreview().value().has_value() && !model.draftCommitted();
  screen.overlay.remove();
  pane.reset();
  settle(account.loop(), std::chrono::seconds(30));
  if (!echoed || !ghostBack) return state.SkipWithError("the draft terminal's shell did not echo every key");
  reportPercentiles(state, "key_", keys, "_us");
  state.counters["key_max_us"] = percentileOf(keys, 1.0);
  reportPercentiles(state, "erase_", erases, "_us");
  reportPercentiles(state, "preview_", previews, "_us");
  const double previewP95 = percentileOf(previews, 0.95);
  if (previewP95 > 0) state.counters["key_per_preview_p95"] = percentileOf(keys, 0.95) / previewP95;
  state.counters["keys"] = static_cast<double>(keys.size());
}
BENCHMARK(BM_DraftTerminalKey)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace vessa
