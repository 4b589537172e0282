/*
 * Times a synthetic session catalog on its way to the screen, once for opening the pane and once
 * for scrolling it. Plain inputs become an agent list model, the model becomes rows with deferred
 * widget builders, and a grid inside a real window turns those rows into labels. The builders
 * share one flag that a label sets when it draws, which is how the opening run learns that
 * content, not just an empty frame, was painted. Both runs need the window mapped first, and give
 * up with an error when there is no display.
 */
#include <benchmark/benchmark.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <memory>
#include <string>
#include <vector>

#include "core/async/event_loop.h"
#include "core/providers/provider_container.h"
#include "domain/session_list/session_time_buckets.h"
#include "frame_clock.h"
#include "state/kit/overlays/snack_bars.h"
#include "state/session_list_pane/agent_list_rows.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/kit/virtual_list.h"
#include "ui/session_list/session_grid.h"

// A project's session list pane from its catalog to the screen: the row
// model of 50 or 5,000 catalogued sessions (a third of them tmux, spread
// over a year), laid out through the grid, up to the frame that paints it,
// and scrolled end to end on the frame clock. Run with a display.
namespace vessa {
namespace {

// Sessions run from newest to oldest, 105 minutes apart, and `now` is passed in so that ages and
// buckets come from one instant. With 5,000 sessions the last is 524,895 minutes old, about 364
// days; with 50 it is 5,145 minutes old, under four days.
AgentListInputs catalog(int sessions, Instant now) {
  AgentListInputs inputs{.hostId = "box", .roles = ProjectStarredSessionIds{}, .hasPageRow = true, .now = now};
  for (int i = 0; i < sessions; ++i) {
    const Instant at = now - std::chrono::minutes(i * 105);
    const int bucket = sessionTimeBucketIndex(at, now);
    const std::string id = "session-" + std::to_string(i);
    // Indices 2, 5, 8 and so on become tmux sessions: 16 of 50, or 1,666 of 5,000. Their entry
    // refers to the session by name, so `tmuxName` has to equal the `name` pushed just before it.
    if (i % 3 == 2) {
      inputs.visibleTmux.push_back({.id = "$" + std::to_string(i), .name = id, .activity = at});
      inputs.entries.push_back({.tmuxName = id, .sortTime = at, .bucketIndex = bucket});
    } else {
      AgentSessionRef ref;
      ref.id = id;
      ref.updatedAt = at;
      inputs.refs.push_back(ref);
      // The key repeats the host id of the inputs and the id of the ref above; a mismatch would
      // leave the entry pointing at no catalogued session.
      inputs.entries.push_back({.key = AgentSessionKey{.hostId = "box", .sessionId = id}, .sortTime = at, .bucketIndex = bucket});
    }
  }
  return inputs;
}

// Rows as the grid gets them, drawn as plain labels of the card's height.
std::vector<ui::SessionListRow> rowsOf(const AgentListModel& model, std::shared_ptr<bool> painted) {
  std::vector<ui::SessionListRow> rows;
  rows.reserve(model.rows.size());
  for (const auto& row : model.rows) {
    const bool session = model.gridEligible.contains(row.key);
    // The builder runs later, when the model passed in may already be gone, so it keeps its own
    // copy of the key and a share of the flag.
    rows.push_back({.key = row.key,
                    .build = [key = row.key, session, painted]() -> Gtk::Widget* {
                      auto* label = Gtk::make_managed<Gtk::Label>(key);
                      label->set_size_request(-1, session ? 72 : 28);
                      label->signal_draw().connect(
                          [painted](const Cairo::RefPtr<Cairo::Context>&) {
                            *painted = true;
                            // Returning false lets the label's own drawing go on after the flag is
                            // set.
                            return false;
                          },
                          false);
                      return label;
                    },
                    .gridEligible = session});
  }
  return rows;
}

// Members are built in this order because later ones take earlier ones: the overlay reads the
// container and the theme, and the context refers to both and to the overlay. The window is
// declared last, so it is destroyed first.
struct Pane {
  EventLoop loop{std::make_shared<SystemClock>()};
  ProviderContainer container;
  std::function<AppTheme()> theme = [] { return AppTheme::light(0xFF4682B4); };
  ui::UnifiedOverlay overlay{*container.read(snackBarSlotProvider), theme, "OK"};
  ui::FrameContext context{container, L10nContext{}, theme, overlay, [] { return true; }};
  Gtk::Window window;

  Pane() {
    window.set_default_size(420, 800);
    window.add(overlay);
    window.show_all();
    pumpUntil([&] { return window.get_mapped(); });
  }
};

void BM_SessionListPaneOpen(benchmark::State& state) {
  if (!displayReady()) return state.SkipWithError("no display");
  Pane pane;
  const auto inputs = catalog(static_cast<int>(state.range(0)), pane.loop.clock().now());
  double refresh = 0;
  for (auto _ : state) {
    auto painted = std::make_shared<bool>(false);
    bool shown = false;
    // A label sets `painted` while it draws, and the watch then latches it into `shown`, which
    // ends the wait below.
    PaintWatch watch(pane.window, [&](GdkFrameClock* clock) {
      shown = shown || *painted;
      gint64 interval = 0, presentation = 0;
      gdk_frame_clock_get_refresh_info(clock, gdk_frame_clock_get_frame_time(clock), &interval, &presentation);
      refresh = static_cast<double>(interval);
    });
    // The clock starts after the catalog exists, so model building, row creation, layout and
    // painting count but the inputs do not. It is thread CPU time, so idle waiting for the next
    // frame is not charged.
    const double start = threadCpuMicros();
    auto* grid = Gtk::make_managed<ui::SessionGrid>(pane.context);
    grid->setRows(rowsOf(buildAgentListModel(inputs), painted), std::nullopt);
    pane.overlay.add(*grid);
    grid->show_all();
    pumpUntil([&] { return shown; });
    state.SetIterationTime((threadCpuMicros() - start) / 1e6);
    // Removal comes after the iteration time is set, so taking the old grid down is not measured.
    pane.overlay.Gtk::Container::remove(*grid);
  }
  state.counters["refresh_ms"] = refresh / 1000;
}
BENCHMARK(BM_SessionListPaneOpen)->Arg(50)->Arg(5'000)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SessionListPaneScroll(benchmark::State& state) {
  if (!displayReady()) return state.SkipWithError("no display");
  Pane pane;
  auto* grid = Gtk::make_managed<ui::SessionGrid>(pane.context);
  grid->setRows(rowsOf(buildAgentListModel(catalog(5'000, pane.loop.clock().now())), std::make_shared<bool>()),
                std::nullopt);
  pane.overlay.add(*grid);
  grid->show_all();
  // Scrolling starts once the list has built rows; before that there would be no laid-out content
  // to move through.
  pumpUntil([&] { return grid->list().builtRowCount() > 0; });
  ScrollRun run;
  // A fast fling: a screen and a half a frame.
  for (auto _ : state) run = scrollEndToEnd(pane.window, grid->list(), grid->list().adjustment(), 1'200);
  report(state, run);
}
BENCHMARK(BM_SessionListPaneScroll)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace vessa
