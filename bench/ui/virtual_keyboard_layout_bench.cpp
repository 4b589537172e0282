// The app's own keyboard under Xvfb, over the program's providers on this
// computer's General project, signed in: its width changed from 600 to 1000
// and back (the rows split into halves and join again), each change timed on
// the main thread up to the end of the frame clock's layout phase that gave
// the keys their new places (the figure) and up to the end of that frame's
// painting; and a keyboard made, shown and painted at 600. The anchor, in the
// same run and window, is the quick-key row made, shown and painted. Run with
// a display (see README).

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "key_typing.h"
#include "launcher_account.h"
#include "state/terminal/virtual_keyboard_model.h"
#include "ui/terminal/quick_keys_row.h"
#include "ui/terminal/virtual_keyboard.h"

namespace vessa {
namespace {

constexpr int kNarrow = 600;
constexpr int kWide = 1000;

struct Timed {
  // Main-thread CPU time to the end of the layout phase in which `laidOut`
  // first held, and to the end of that frame's painting.
  double layoutMicros = 0;
  double paintMicros = 0;
};

// Runs `act`, then the main context until a painted frame follows the layout
// phase after which `laidOut` holds.
Timed timeUntilPainted(Gtk::Window& window, const std::function<void()>& act, const std::function<bool()>& laidOut) {
  Timed times;
  GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window.gobj()));
  double start = 0;
  bool placed = false, painted = false;
  std::function<void()> onLayout = [&] {
    if (placed || !laidOut()) return;
    placed = true;
    times.layoutMicros = threadCpuMicros() - start;
  };
  const gulong layout = g_signal_connect_after(clock, "layout", G_CALLBACK(+[](GdkFrameClock*, gpointer data) {
                                                  (*static_cast<std::function<void()>*>(data))();
                                                }),
                                                &onLayout);
  PaintWatch watch(window, [&](GdkFrameClock*) {
    if (placed && !painted) {
      painted = true;
      times.paintMicros = threadCpuMicros() - start;
    }
  });
  start = threadCpuMicros();
  act();
  pumpUntil([&] { return painted; }, std::chrono::seconds(30));
  g_signal_handler_disconnect(clock, layout);
  return times;
}

std::unique_ptr<ui::VirtualKeyboard> makeKeyboard(const ui::FrameContext& context) {
  auto keyboard = std::make_unique<ui::VirtualKeyboard>(
      context, [](const std::string&) {}, [](const std::string&, const std::vector<std::string>&) {}, [] {}, true);
  keyboard->set_halign(Gtk::ALIGN_START);
  keyboard->set_valign(Gtk::ALIGN_END);
  keyboard->set_size_request(kNarrow, -1);
  return keyboard;
}

// The keyboard's right-most key ends at its right margin once its keys have
// their places at `width`.
bool placedAt(ui::VirtualKeyboard& keyboard, int width) {
  auto* enter = keyboard.key("return");
  if (keyboard.get_allocated_width() != width || enter == nullptr || enter->get_allocated_width() <= 1) return false;
  int x = 0, y = 0;
  enter->translate_coordinates(keyboard, 0, 0, x, y);
  return x + enter->get_allocated_width() >= width - 17;
}

void removeShown(OverlayScreen& screen, LauncherAccount& account) {
  screen.overlay.remove();
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  settle(account.loop(), std::chrono::seconds(30));
}

void BM_VirtualKeyboardLayout(benchmark::State& state) {
  if (!displayReady()) return state.SkipWithError("no display");
  if (!test::TmuxFixture::available()) return state.SkipWithError("no tmux");
  LauncherAccount account;
  OverlayScreen screen(account.container());
  screen.window.resize(kWide + 100, 700);
  const auto context = screen.context(account.container());
  std::vector<double> widenLayout, widenPaint, narrowLayout, narrowPaint, buildLayout, buildPaint, rowLayout,
      rowPaint;
  bool split = false;
  const auto buildKeyboard = [&] {
    std::unique_ptr<ui::VirtualKeyboard> keyboard;
    const auto times = timeUntilPainted(
        screen.window,
        [&] {
          keyboard = makeKeyboard(context);
          screen.show(*keyboard);
        },
        [&] { return keyboard && placedAt(*keyboard, kNarrow); });
    return std::make_pair(std::move(keyboard), times);
  };
  const auto buildRow = [&] {
    std::unique_ptr<ui::QuickKeysRow> row;
    const auto times = timeUntilPainted(
        screen.window,
        [&] {
          row = std::make_unique<ui::QuickKeysRow>(QuickKeysModel::Handlers{}, benchLightTheme, L10nContext());
          row->set_valign(Gtk::ALIGN_END);
          screen.show(*row);
        },
        [&] { return row && row->cap(17).get_allocated_width() > 1; });
    removeShown(screen, account);
    return times;
  };
  // The process's first window loads the fonts and styles both views use.
  {
    auto first = buildKeyboard();
    removeShown(screen, account);
  }
  buildRow();
  for (auto _ : state) {
    auto [keyboard, built] = buildKeyboard();
    buildLayout.push_back(built.layoutMicros / 1000);
    buildPaint.push_back(built.paintMicros / 1000);
    for (int width : {kWide, kNarrow}) {
      const auto changed = timeUntilPainted(
          screen.window, [&] { keyboard->set_size_request(width, -1); }, [&] { return placedAt(*keyboard, width); });
      (width == kWide ? widenLayout : narrowLayout).push_back(changed.layoutMicros / 1000);
      (width == kWide ? widenPaint : narrowPaint).push_back(changed.paintMicros / 1000);
      if (width == kWide) split = keyboard->model().layout(width).wide;
    }
    state.SetIterationTime((widenLayout.back() + narrowLayout.back()) / 2 / 1000);
    removeShown(screen, account);
    keyboard.reset();
    const auto row = buildRow();
    rowLayout.push_back(row.layoutMicros / 1000);
    rowPaint.push_back(row.paintMicros / 1000);
  }
  if (!split) return state.SkipWithError("the keyboard did not split its rows at 1000");
  reportPercentiles(state, "widen_layout_", widenLayout, "_ms");
  reportPercentiles(state, "widen_paint_", widenPaint, "_ms");
  reportPercentiles(state, "narrow_layout_", narrowLayout, "_ms");
  reportPercentiles(state, "narrow_paint_", narrowPaint, "_ms");
  reportPercentiles(state, "keyboard_build_layout_", buildLayout, "_ms");
  reportPercentiles(state, "keyboard_build_paint_", buildPaint, "_ms");
  reportPercentiles(state, "quick_keys_build_layout_", rowLayout, "_ms");
  reportPercentiles(state, "quick_keys_build_paint_", rowPaint, "_ms");
  const double rowMedian = percentileOf(rowLayout, 0.5);
  if (rowMedian > 0) state.counters["keyboard_build_p50_per_quick_keys"] = percentileOf(buildLayout, 0.5) / rowMedian;
}
BENCHMARK(BM_VirtualKeyboardLayout)->Unit(benchmark::kMillisecond)->Iterations(20)->UseManualTime();

}  // namespace
}  // namespace vessa
