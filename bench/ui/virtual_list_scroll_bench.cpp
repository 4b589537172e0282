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

#include "ui/kit/virtual_list.h"

// Frame work of long lists under Xvfb, read from the window's frame clock:
// from its before-paint to its after-paint, plus the scroll that asked for
// the frame. Run with a display (scripts/test.sh starts a private Xvfb).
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

void pumpUntil(const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
}

// Measures one frame's work after `change` asked for it.
class FrameMeter {
 public:
  explicit FrameMeter(Gtk::Window& window) : clock_(gtk_widget_get_frame_clock(GTK_WIDGET(window.gobj()))) {
    before_ = g_signal_connect(clock_, "before-paint", G_CALLBACK(+[](GdkFrameClock*, FrameMeter* self) {
                                 self->paintStart_ = g_get_monotonic_time();
                               }),
                               this);
    after_ = g_signal_connect(clock_, "after-paint", G_CALLBACK(+[](GdkFrameClock*, FrameMeter* self) {
                                self->painted_ = true;
                                self->paintWork_ = g_get_monotonic_time() - self->paintStart_;
                              }),
                              this);
  }
  ~FrameMeter() {
    g_signal_handler_disconnect(clock_, before_);
    g_signal_handler_disconnect(clock_, after_);
  }
  // Microseconds of work for the frame `change` caused.
  double frame(const std::function<void()>& change) {
    painted_ = false;
    auto start = g_get_monotonic_time();
    change();
    auto changeWork = g_get_monotonic_time() - start;
    gdk_frame_clock_request_phase(clock_, GDK_FRAME_CLOCK_PHASE_PAINT);
    pumpUntil([&] { return painted_; });
    return static_cast<double>(changeWork + paintWork_);
  }

 private:
  GdkFrameClock* clock_;
  gulong before_ = 0, after_ = 0;
  gint64 paintStart_ = 0, paintWork_ = 0;
  bool painted_ = false;
};

void report(benchmark::State& state, std::vector<double> frames) {
  if (frames.empty()) return;
  std::sort(frames.begin(), frames.end());
  auto at = [&](double q) { return frames[std::min(frames.size() - 1, static_cast<std::size_t>(q * frames.size()))]; };
  state.counters["p95_ms"] = at(0.95) / 1000;
  state.counters["max_ms"] = frames.back() / 1000;
  state.counters["over_33ms"] = static_cast<double>(std::count_if(frames.begin(), frames.end(),
                                                                   [](double us) { return us > 33'400; }));
  state.counters["frames"] = static_cast<double>(frames.size());
}

int heightOf(int index) { return 30 + (index * 37) % 90; }

std::unique_ptr<ui::VirtualList> makeList(int count) {
  ui::VirtualList::Rows rows;
  rows.build = [](int index) -> Gtk::Widget* {
    auto* label = Gtk::make_managed<Gtk::Label>("Session " + std::to_string(index));
    label->set_xalign(0);
    label->set_size_request(-1, heightOf(index));
    return label;
  };
  rows.keyForIndex = [](int index) -> std::optional<std::string> { return std::to_string(index); };
  rows.indexForKey = [](const std::string& key) -> std::optional<int> { return std::stoi(key); };
  auto list = std::make_unique<ui::VirtualList>(rows, ui::VirtualList::Options{});
  list->setItemCount(count);
  return list;
}

constexpr int rowCount = 100'000;
// Big steps, so that every frame builds a fresh set of rows: the worst case.
constexpr double step = 20'000;

void BM_VirtualListScrollEndToEnd(benchmark::State& state) {
  if (!displayReady()) return state.SkipWithError("no display");
  Gtk::Window window;
  window.set_default_size(420, 800);
  auto list = makeList(rowCount);
  window.add(*list);
  window.show_all();
  pumpUntil([&] { return list->builtRowCount() > 0; });
  FrameMeter meter(window);
  std::vector<double> frames;
  for (auto _ : state) {
    list->jumpTo(0, 0, 0);
    double total = list->adjustment()->get_upper();
    for (double offset = 0; offset < total; offset += step) {
      frames.push_back(meter.frame([&] { list->scrollBy(step); }));
    }
  }
  report(state, frames);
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
  FrameMeter meter(window);
  std::vector<double> frames;
  for (auto _ : state) {
    adjustment->set_value(0);
    double total = adjustment->get_upper();
    for (double offset = 0; offset < total; offset += step / 4) {
      frames.push_back(meter.frame([&] { adjustment->set_value(adjustment->get_value() + step / 4); }));
    }
  }
  report(state, frames);
}
BENCHMARK(BM_TreeViewFixedHeightScrollEndToEnd)->Unit(benchmark::kMillisecond)->Iterations(1);

// Opening a list to its first painted frame; the same for 1,000 and 100,000
// rows, since only the rows in view are built.
void BM_VirtualListOpen(benchmark::State& state) {
  if (!displayReady()) return state.SkipWithError("no display");
  Gtk::Window window;
  window.set_default_size(420, 800);
  window.show_all();
  FrameMeter meter(window);
  for (auto _ : state) {
    std::unique_ptr<ui::VirtualList> list;
    double work = meter.frame([&] {
      list = makeList(static_cast<int>(state.range(0)));
      window.add(*list);
      list->show_all();
    });
    pumpUntil([&] { return list->builtRowCount() > 0; });
    state.SetIterationTime(work / 1e6);
    window.remove();
  }
}
BENCHMARK(BM_VirtualListOpen)->Arg(1'000)->Arg(100'000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vessa
