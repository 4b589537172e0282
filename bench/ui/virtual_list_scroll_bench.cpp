#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <gtkmm/cellrenderertext.h>
#include <gtkmm/label.h>
#include <gtkmm/liststore.h>
#include <gtkmm/main.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/treeview.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <time.h>

#include "core/async/clock.h"
#include "core/async/event_loop.h"
#include "frame_clock.h"
#include "plain_rows.h"
#include "ui/kit/virtual_list.h"

// Long lists under Xvfb, read from the window's frame clock: the intervals
// between the painted frames of a scroll that moves on every frame, against
// the clock's refresh interval, and the main thread's work to open a list
// up to the frame that paints its rows. Run with a display (see README).
namespace vessa {
namespace {

constexpr int rowCount = 100'000;
// The same for the list and its anchor; a step wider than the view, so
// every frame brings in rows of its own: the worst case.
constexpr double step = 10'000;

void BM_VirtualListScrollEndToEnd(benchmark::State& state) {
  if (!displayReady()) return state.SkipWithError("no display");
  // The list's wheel rest timer runs on the app's loop.
  EventLoop loop{std::make_shared<SystemClock>()};
  {
    Gtk::Window window;
    window.set_default_size(420, 800);
    auto list = makePlainRowList(rowCount);
    window.add(*list);
    window.show_all();
    pumpUntil([&] { return list->builtRowCount() > 0; });
    ScrollRun run;
    for (auto _ : state) run = scrollEndToEnd(window, *list, list->adjustment(), step);
    report(state, run);
  }
  settle(loop);
}
BENCHMARK(BM_VirtualListScrollEndToEnd)->Unit(benchmark::kMillisecond)->Iterations(1);

// The anchor: GTK's own tree view in fixed-height mode over the same rows.
void BM_TreeViewFixedHeightScrollEndToEnd(benchmark::State& state) {
  if (!displayReady()) return state.SkipWithError("no display");
  Gtk::TreeModelColumnRecord columns;
  Gtk::TreeModelColumn<Glib::ustring> text;
  columns.add(text);
  auto store = Gtk::ListStore::create(columns);
  for (int i = 0; i < rowCount; ++i) (*store->append())[text] = "Session " + std::to_string(i);
  Gtk::Window window;
  window.set_default_size(420, 800);
  Gtk::ScrolledWindow scroller;
  Gtk::TreeView view(store);
  view.set_fixed_height_mode(true);
  auto* column = Gtk::make_managed<Gtk::TreeViewColumn>("Session");
  auto* cell = Gtk::make_managed<Gtk::CellRendererText>();
  column->pack_start(*cell);
  column->add_attribute(cell->property_text(), text);
  column->set_sizing(Gtk::TREE_VIEW_COLUMN_FIXED);
  view.append_column(*column);
  scroller.add(view);
  window.add(scroller);
  window.show_all();
  auto adjustment = scroller.get_vadjustment();
  pumpUntil([&] { return adjustment->get_upper() > 800; });
  ScrollRun run;
  for (auto _ : state) run = scrollEndToEnd(window, view, adjustment, step);
  report(state, run);
}
BENCHMARK(BM_TreeViewFixedHeightScrollEndToEnd)->Unit(benchmark::kMillisecond)->Iterations(1);

// Opening a list up to the first frame that paints its rows: the same for
// 1,000 and 100,000 rows, since only the rows in view are built. Rows are
// built after the list's first allocation, so an earlier frame shows none.
void BM_VirtualListOpen(benchmark::State& state) {
  if (!displayReady()) return state.SkipWithError("no display");
  EventLoop loop{std::make_shared<SystemClock>()};
  Gtk::Window window;
  window.set_default_size(420, 800);
  window.show_all();
  pumpUntil([&] { return window.get_mapped(); });
  for (auto _ : state) {
    auto painted = std::make_shared<bool>(false);
    bool shown = false;
    PaintWatch watch(window, [&](GdkFrameClock*) { shown = shown || *painted; });
    const double start = threadCpuMicros();
    auto list = makePlainRowList(static_cast<int>(state.range(0)), painted);
    window.add(*list);
    list->show_all();
    pumpUntil([&] { return shown; });
    state.SetIterationTime((threadCpuMicros() - start) / 1e6);
    window.remove();
    settle(loop);
  }
}
BENCHMARK(BM_VirtualListOpen)->Arg(1'000)->Arg(100'000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vessa
