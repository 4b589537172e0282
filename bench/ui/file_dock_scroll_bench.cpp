#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/async/clock.h"
#include "core/async/event_loop.h"
#include "core/async/stream.h"
#include "core/providers/provider_container.h"
#include "frame_clock.h"
#include "plain_rows.h"
#include "state/auth/auth_providers.h"
#include "state/composer/composer_file_dock.h"
#include "state/connection/connection_manager.h"
#include "state/files/file_dock.h"
#include "state/files/project_directory_provider.h"
#include "state/hosts/account_hosts_provider.h"
#include "state/kit/overlays/snack_bars.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"
#include "ui/files/dock_chrome.h"
#include "ui/files/file_dock.h"
#include "ui/files/file_row.h"
#include "ui/files/level_list.h"
#include "ui/files/project_files_pane.h"
#include "ui/kit/overlays/unified_overlay.h"

// A cached folder of 500 files on this computer's host "local" in the file
// dock under Xvfb, read from the window's frame clock: how many frames from
// presenting the dock's sheet to the first frame that shows the folder's
// rows, and the main thread's work of each frame of a scroll through the
// rows, against the kit's list of the same count of plain rows in a window
// of the same size (counter `ratio`). Run with a display (see README).
namespace vessa {
namespace {

constexpr int dockEntryCount = 500;
constexpr int dockWindowWidth = 420;
constexpr int dockWindowHeight = 800;
// Wider than the window, so every frame brings in rows of its own, as in
// the kit's list's own scroll; shorter than there, so that 500 rows still
// take enough frames to read.
constexpr double dockScrollStep = 1'000;
// Scrolls of each list end to end, one after the other.
constexpr int dockScrollPasses = 3;

AppTheme dockTheme() { return AppTheme::light(defaultThemeSeed); }

double steadyMicros() {
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// How much the user sees of `widget`: the product of its and its
// ancestors' opacities.
double shownOpacity(Gtk::Widget& widget) {
  double opacity = 1;
  for (Gtk::Widget* at = &widget; at != nullptr; at = at->get_parent()) opacity *= at->get_opacity();
  return opacity;
}

// The main thread's work of each painted frame: the wall time from the
// clock's before-paint to its after-paint (update, layout and paint), and
// the thread's CPU time from one painted frame to the next, which also
// holds what idles did in between.
struct FrameWork {
  std::vector<double> inFrame;
  std::vector<double> betweenFrames;
};

// Adds each frame the window's clock paints to `work` while it lives.
class FrameWorkWatch {
 public:
  FrameWorkWatch(Gtk::Window& window, FrameWork& work)
      : clock_(gtk_widget_get_frame_clock(GTK_WIDGET(window.gobj()))), work_(work) {
    before_ = g_signal_connect(clock_, "before-paint",
                               G_CALLBACK(+[](GdkFrameClock*, FrameWorkWatch* self) { self->began_ = steadyMicros(); }),
                               this);
    after_ = g_signal_connect(clock_, "after-paint", G_CALLBACK(+[](GdkFrameClock*, FrameWorkWatch* self) {
                                if (self->began_ != 0) self->work_.inFrame.push_back(steadyMicros() - self->began_);
                                const double cpu = threadCpuMicros();
                                if (self->lastCpu_ != 0) self->work_.betweenFrames.push_back(cpu - self->lastCpu_);
                                self->lastCpu_ = cpu;
                                self->began_ = 0;
                              }),
                              this);
  }
  ~FrameWorkWatch() {
    g_signal_handler_disconnect(clock_, before_);
    g_signal_handler_disconnect(clock_, after_);
  }
  FrameWorkWatch(const FrameWorkWatch&) = delete;
  FrameWorkWatch& operator=(const FrameWorkWatch&) = delete;

 private:
  GdkFrameClock* clock_;
  FrameWork& work_;
  gulong before_ = 0;
  gulong after_ = 0;
  double began_ = 0;
  double lastCpu_ = 0;
};

struct ScrollFigures {
  FrameWork work;
  std::vector<double> intervals;
  double refresh = 0;
};

// Scrolls `list` end to end `dockScrollPasses` times, timing each frame.
ScrollFigures scrollPasses(Gtk::Window& window, ui::VirtualList& list) {
  ScrollFigures figures;
  FrameWorkWatch watch(window, figures.work);
  for (int pass = 0; pass < dockScrollPasses; ++pass) {
    auto run = scrollEndToEnd(window, list, list.adjustment(), dockScrollStep);
    figures.intervals.insert(figures.intervals.end(), run.intervals.begin(), run.intervals.end());
    figures.refresh = run.refreshInterval;
  }
  return figures;
}

double quantile(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(q * values.size()))];
}

void reportScroll(benchmark::State& state, const std::string& prefix, const ScrollFigures& figures) {
  const auto& work = figures.work;
  state.counters[prefix + "p50_ms"] = quantile(work.inFrame, 0.5) / 1000;
  state.counters[prefix + "p95_ms"] = quantile(work.inFrame, 0.95) / 1000;
  state.counters[prefix + "max_ms"] = quantile(work.inFrame, 1) / 1000;
  state.counters[prefix + "cpu_p95_ms"] = quantile(work.betweenFrames, 0.95) / 1000;
  state.counters[prefix + "frames"] = static_cast<double>(work.inFrame.size());
  // A refresh and a little: frame times jitter by a few microseconds.
  state.counters[prefix + "over_one"] = static_cast<double>(std::count_if(
      figures.intervals.begin(), figures.intervals.end(), [&](double us) { return us > figures.refresh + 500; }));
}

// The dock over a stand-in frame in a window, over the program's providers
// with a database in a temporary folder, signed in, and a folder of
// `dockEntryCount` files on this computer's host "local" listed once, so
// that the dock finds its listing cached.
class DockScreen {
 public:
  DockScreen() {
    std::filesystem::create_directories(folder());
    for (int i = 0; i < dockEntryCount; ++i) {
      std::ofstream(folder() / ("notes-" + std::to_string(i) + ".txt")) << "entry " << i << '\n';
    }
    container_.emplace(std::vector<ProviderOverride>{
        test::pathsInsideOverride(directory_), test::databaseInsideOverride(directory_),
        authUserProvider.overrideWith(
            [](Ref) { return Stream<std::optional<AuthUser>>::fromValues({AuthUser{"user-1"}}); }),
        authRestoreSucceededProvider.overrideWith([](Ref) { return Stream<bool>::fromValues({true}); }),
        authSignOutObservedProvider.overrideWith([](Ref) { return Stream<bool>::fromValues({false}); }),
        authRestoreFailedProvider.overrideWith([](Ref) { return Stream<bool>::fromValues({false}); }),
        accountHostsProvider.overrideWith([](Ref) { return Stream<std::vector<AccountHost>>::fromValues({{}}); }),
        composerFileDockOverride(),
        // Only what the benchmark starts runs on the host.
        hostIntegrationHooksProvider.overrideWithValue(std::make_shared<const HostIntegrationHooks>())});
    keep_.push_back(container_->listen(authUserProvider, [](const auto&, const auto&) {}));
    const auto listing = projectDirectoryProvider(ProjectDirectoryKey{.hostId = "local", .path = folder().string()});
    keep_.push_back(container_->listen(listing, [](const auto&, const auto&) {}));
    if (finishOnLoop(container_->read(listing.future())).entries.size() != dockEntryCount) {
      throw std::runtime_error("the folder's listing does not hold every file");
    }

    auto& snackBars = *container_->read(snackBarSlotProvider);
    overlay_ = std::make_unique<ui::UnifiedOverlay>(snackBars, dockTheme, "OK");
    ui::FileDock::Options options;
    options.theme = dockTheme;
    options.content = ui::ProjectFilesPane::factory({*container_, dockTheme, L10nContext(), snackBars, *overlay_});
    options.dismissLabel = "OK";
    dock_ = Gtk::make_managed<ui::FileDock>(*container_, snackBars, std::move(options));
    window_.emplace();
    window_->set_default_size(dockWindowWidth, dockWindowHeight);
    auto* layers = Gtk::make_managed<Gtk::Overlay>();
    layers->add(*Gtk::make_managed<Gtk::Label>("frame"));
    layers->add_overlay(*dock_);
    layers->set_overlay_pass_through(*dock_, true);
    window_->add(*layers);
    window_->show_all();
    pumpUntil([&] { return window_->get_mapped(); });
    settle(loop_);
  }
  ~DockScreen() {
    window_.reset();
    overlay_.reset();
    keep_.clear();
    container_->read(connectionManagerProvider)->disposeAll();
    container_.reset();
    // The database closes on a worker once the container's disposal ran.
    settle(loop_, std::chrono::seconds(30));
  }
  DockScreen(const DockScreen&) = delete;
  DockScreen& operator=(const DockScreen&) = delete;

  Gtk::Window& window() { return *window_; }
  EventLoop& loop() { return loop_; }
  std::shared_ptr<FileDockNotifier> notifier() { return container_->read(fileDockProvider.notifier()); }

  // The root browser of project `projectId` over the folder, as a sheet.
  FileDockInstance present(const std::string& projectId) {
    FileDockRequest request;
    request.hostId = "local";
    request.pinContext = FilePinContext{projectId};
    request.projectId = projectId;
    request.rootPath = folder().string();
    return notifier()->present(RootOrigin{projectId}, std::move(request));
  }
  // The instance's folder list, once its view is there.
  ui::LevelList* list(const FileDockInstance& instance) {
    auto* view = dock_->instanceView(instance.serial);
    if (view == nullptr) return nullptr;
    auto* pane = dynamic_cast<ui::ProjectFilesPane*>(&view->content());
    return pane == nullptr ? nullptr : &pane->list();
  }
  // Whether the instance's list shows, where it can be seen, as many rows
  // as fill its height: the first rows alone are not the folder yet.
  bool rowsShown(const FileDockInstance& instance) {
    auto* shown = list(instance);
    if (shown == nullptr || !shown->list().get_mapped() || shownOpacity(shown->list()) == 0) return false;
    const int fill = std::min(shown->view().itemCount(),
                              (shown->list().get_allocated_height() + ui::FileRow::kHeight - 1) / ui::FileRow::kHeight);
    return fill > 0 && shown->list().builtRowCount() >= fill;
  }
  // Once the fade in has ended and the listing's refresh behind the cache
  // came back.
  void settleIn(const FileDockInstance& instance) {
    auto* view = dock_->instanceView(instance.serial);
    pumpUntil([&] { return view->get_opacity() == 1 && !view->chrome().moving(); });
    settle(loop_);
  }

 private:
  std::filesystem::path folder() const { return directory_ / "work"; }

  EventLoop loop_{std::make_shared<SystemClock>()};
  test::TempDir directory_;
  std::optional<ProviderContainer> container_;
  std::vector<ProviderSubscription> keep_;
  std::unique_ptr<ui::UnifiedOverlay> overlay_;
  ui::FileDock* dock_ = nullptr;
  std::optional<Gtk::Window> window_;
};

// Frames from `present` to the first one whose list shows rows filling
// it, counting that one (goal: 2); the iteration time is the main
// thread's work up to it. Each iteration presents a new project's browser
// over the same cached folder and closes it after.
void BM_FileDockPresentCached(benchmark::State& state) {
  if (!displayReady()) return state.SkipWithError("no display");
  DockScreen screen;
  double refresh = 0;
  int worstFrames = 0;
  int firstFrames = 0;
  int iteration = 0;
  for (auto _ : state) {
    const std::string projectId = "project-" + std::to_string(iteration++);
    std::optional<FileDockInstance> instance;
    int frames = 0;
    bool shown = false;
    PaintWatch watch(screen.window(), [&](GdkFrameClock* clock) {
      if (shown || !instance) return;
      ++frames;
      shown = screen.rowsShown(*instance);
      gint64 interval = 0, presentation = 0;
      gdk_frame_clock_get_refresh_info(clock, gdk_frame_clock_get_frame_time(clock), &interval, &presentation);
      refresh = static_cast<double>(interval);
    });
    const double start = threadCpuMicros();
    instance = screen.present(projectId);
    pumpUntil([&] { return shown; });
    state.SetIterationTime((threadCpuMicros() - start) / 1e6);
    if (!shown) return state.SkipWithError("the dock never showed the folder's rows");
    if (iteration == 1) {
      firstFrames = frames;
    } else {
      worstFrames = std::max(worstFrames, frames);
    }
    screen.settleIn(*instance);
    finishOnLoop(screen.notifier()->close(RootOrigin{projectId}));
    settle(screen.loop());
  }
  // The process's first rows of the kind also load their styles and fonts:
  // the first present on its own, the worst of the others.
  state.counters["frames_to_rows_first"] = firstFrames;
  state.counters["frames_to_rows"] = worstFrames;
  state.counters["refresh_ms"] = refresh / 1000;
}
BENCHMARK(BM_FileDockPresentCached)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The dock's folder list scrolled end to end, then the kit's list of as
// many plain rows in a window of the same size: each frame's work (goal:
// at most 16 ms) and the dock's over the plain list's at the median
// (`ratio`, goal at most 1.5) and at p95 (`ratio_p95`).
void BM_FileDockScroll(benchmark::State& state) {
  if (!displayReady()) return state.SkipWithError("no display");
  ScrollFigures dock;
  ScrollFigures anchor;
  {
    DockScreen screen;
    const auto instance = screen.present("project");
    pumpUntil([&] { return screen.rowsShown(instance); });
    screen.settleIn(instance);
    auto* list = screen.list(instance);
    if (list == nullptr || list->view().entries.size() != dockEntryCount) {
      return state.SkipWithError("the dock does not list the folder");
    }
    for (auto _ : state) dock = scrollPasses(screen.window(), list->list());
  }
  {
    // The plain list's wheel rest timer runs on the app's loop.
    EventLoop loop{std::make_shared<SystemClock>()};
    {
      Gtk::Window window;
      window.set_default_size(dockWindowWidth, dockWindowHeight);
      auto list = makePlainRowList(dockEntryCount);
      window.add(*list);
      window.show_all();
      pumpUntil([&] { return list->builtRowCount() > 0; });
      anchor = scrollPasses(window, *list);
    }
    settle(loop);
  }
  reportScroll(state, "dock_", dock);
  reportScroll(state, "anchor_", anchor);
  state.counters["refresh_ms"] = dock.refresh / 1000;
  const double anchorMedian = quantile(anchor.work.inFrame, 0.5);
  const double anchorP95 = quantile(anchor.work.inFrame, 0.95);
  if (anchorMedian > 0) state.counters["ratio"] = quantile(dock.work.inFrame, 0.5) / anchorMedian;
  if (anchorP95 > 0) state.counters["ratio_p95"] = quantile(dock.work.inFrame, 0.95) / anchorP95;
}
BENCHMARK(BM_FileDockScroll)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace vessa
