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

#include "ui/kit/virtual_list.h"

// Long lists under Xvfb, read from the window's frame clock: the intervals
// between the painted frames of a scroll that moves on every frame, against
// the clock's refresh interval, and the main thread's work to open a list
// up to the frame that paints its rows. Run with a display (see README).
namespace vessa {
namespace {

bool displayReady() {
  static const bool ready = [] {
    if (!gtk_init_check(nullptr, nullptr)) return false;
    Gtk::Main::init_gtkmm_internals();
    return true;
  }();
  return ready;
}

void pumpUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(120)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
}

// The main thread's CPU time: waiting for the next frame costs none, so an
// open is not rounded up to the frame clock's ticks.
double threadCpuMicros() {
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

struct ScrollRun {
  // Microseconds between consecutive painted frames, by their frame times.
  std::vector<double> intervals;
  double refreshInterval = 0;
};

// Moves `adjustment` by `step` on every frame of `widget`'s clock from its
// start to its end, as a fling through the whole list would.
ScrollRun scrollEndToEnd(Gtk::Window& window, Gtk::Widget& widget, const Glib::RefPtr<Gtk::Adjustment>& adjustment,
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

void report(benchmark::State& state, const ScrollRun& run) {
  auto frames = run.intervals;
  if (frames.empty()) return;
  std::sort(frames.begin(), frames.end());
  auto at = [&](double q) { return frames[std::min(frames.size() - 1, static_cast<std::size_t>(q * frames.size()))]; };
  state.counters["refresh_ms"] = run.refreshInterval / 1000;
  state.counters["p95_ms"] = at(0.95) / 1000;
  state.counters["max_ms"] = frames.back() / 1000;
  // Two refreshes and a little: frame times jitter by a few microseconds.
  state.counters["over_two"] = static_cast<double>(
      std::count_if(frames.begin(), frames.end(), [&](double us) { return us > 2 * run.refreshInterval + 500; }));
  state.counters["frames"] = static_cast<double>(frames.size());
}

int heightOf(int index) { return 30 + (index * 37) % 90; }

// `painted` turns true once any row has drawn.
std::unique_ptr<ui::VirtualList> makeList(int count, std::shared_ptr<bool> painted = nullptr) {
  ui::VirtualList::Rows rows;
  rows.build = [painted](int index) -> Gtk::Widget* {
    auto* label = Gtk::make_managed<Gtk::Label>("Session " + std::to_string(index));
    label->set_xalign(0);
    label->set_size_request(-1, heightOf(index));
    if (painted) {
      label->signal_draw().connect(
          [painted](const Cairo::RefPtr<Cairo::Context>&) {
            *painted = true;
            return false;
          },
          false);
    }
    return label;
  };
  rows.keyForIndex = [](int index) -> std::optional<std::string> { return std::to_string(index); };
  rows.indexForKey = [](const std::string& key) -> std::optional<int> { return std::stoi(key); };
  auto list = std::make_unique<ui::VirtualList>(rows, ui::VirtualList::Options{});
  list->setItemCount(count);
  return list;
}

constexpr int rowCount = 100'000;
// The same for the list and its anchor; a step wider than the view, so
// every frame brings in rows of its own: the worst case.
constexpr double step = 10'000;

void BM_VirtualListScrollEndToEnd(benchmark::State& state) {
  if (!displayReady()) return state.SkipWithError("no display");
  Gtk::Window window;
  window.set_default_size(420, 800);
  auto list = makeList(rowCount);
  window.add(*list);
  window.show_all();
  pumpUntil([&] { return list->builtRowCount() > 0; });
  ScrollRun run;
  for (auto _ : state) run = scrollEndToEnd(window, *list, list->adjustment(), step);
  report(state, run);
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
  Gtk::Window window;
  window.set_default_size(420, 800);
  window.show_all();
  pumpUntil([&] { return window.get_mapped(); });
  for (auto _ : state) {
    auto painted = std::make_shared<bool>(false);
    bool shown = false;
    PaintWatch watch(window, [&](GdkFrameClock*) { shown = shown || *painted; });
    const double start = threadCpuMicros();
    auto list = makeList(static_cast<int>(state.range(0)), painted);
    window.add(*list);
    list->show_all();
    pumpUntil([&] { return shown; });
    state.SetIterationTime((threadCpuMicros() - start) / 1e6);
    window.remove();
  }
}
BENCHMARK(BM_VirtualListOpen)->Arg(1'000)->Arg(100'000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vessa
