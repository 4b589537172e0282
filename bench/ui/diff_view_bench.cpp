#include <benchmark/benchmark.h>
#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/window.h>

#include <memory>
#include <string>

#include "frame_clock.h"
#include "ui/chat_bubbles/diff_view.h"

// A file edit of 10,000 changed lines in its tool card: from making the diff
// view to the frame that paints it, main-thread time against the refresh
// interval (goal: within one). The anchor is the same text in a plain label
// in a scroller of the same height. Run with a display.
namespace vessa {
namespace {

const std::string& longDiff() {
  static const std::string diff = [] {
    std::string text = "--- a/src/table.cpp\n+++ b/src/table.cpp\n@@ -1,10000 +1,10000 @@\n";
    for (int i = 0; i < 10'000; ++i) {
      const char* sign = i % 3 == 0 ? "-" : i % 3 == 1 ? "+" : " ";
      text += sign + std::string("  row[") + std::to_string(i) + "] = lookup(\"key-" + std::to_string(i * 31) +
              "\", fallback);\n";
    }
    return text;
  }();
  return diff;
}

// The first paint of the view `make` makes, below the top of a window.
template <class Make, class Painted>
void openDiff(benchmark::State& state, Make make, Painted painted) {
  if (!displayReady()) return state.SkipWithError("no display");
  longDiff();
  Gtk::Window window;
  Gtk::Box column(Gtk::ORIENTATION_VERTICAL);
  window.set_default_size(700, 500);
  window.add(column);
  window.show_all();
  pumpUntil([&] { return window.get_mapped(); });
  double refresh = 0;
  for (auto _ : state) {
    const auto run = firstPaint(
        window, make, [&](Gtk::Widget& view) { column.pack_start(view, Gtk::PACK_SHRINK); }, painted, refresh);
    state.SetIterationTime(run.micros / 1e6);
    column.remove(*run.view);
    delete run.view;
  }
  state.counters["refresh_ms"] = refresh / 1000;
  state.counters["lines"] = 10'003;
}

void BM_TenThousandLineDiffOpens(benchmark::State& state) {
  openDiff(
      state, [] { return new ui::DiffView(longDiff(), AppTheme::light(0xFF4682B4), 320); },
      [](Gtk::Widget& view) {
        const auto rows = static_cast<ui::DiffView&>(view).canvas().paintedRows();
        return rows.last > rows.first;
      });
}
BENCHMARK(BM_TenThousandLineDiffOpens)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The anchor: a label lays out every line before it can paint one.
void BM_TenThousandLineDiffAsPlainLabel(benchmark::State& state) {
  openDiff(
      state,
      [] {
        auto* scroller = new Gtk::ScrolledWindow();
        scroller->set_propagate_natural_height(true);
        scroller->set_max_content_height(320);
        auto* label = Gtk::make_managed<Gtk::Label>(longDiff());
        label->set_use_markup(false);
        scroller->add(*label);
        return scroller;
      },
      [](Gtk::Widget& view) { return view.get_mapped(); });
}
// Seconds per run: one is enough.
BENCHMARK(BM_TenThousandLineDiffAsPlainLabel)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace vessa
