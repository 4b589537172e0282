#include <benchmark/benchmark.h>
#include <gtkmm/window.h>

#include <memory>
#include <string>
#include <vector>

#include "core/async/clock.h"
#include "core/async/event_loop.h"
#include "frame_clock.h"
#include "plain_rows.h"
#include "theme/cairo_owned.h"
#include "ui/browser/quick_dial.h"
#include "ui/kit/virtual_list.h"

// The web home page's quick dial with 500 dials under Xvfb: the main
// thread's work from making the grid to the frame that paints its tiles,
// and the frames of a scroll from its newest row to its oldest, each beside
// the kit's list of 500 plain rows in the same run. Run with a display.
namespace vessa {
namespace {

constexpr int kDials = 500;
// Wider than the view, so every frame brings in rows of its own.
constexpr double kStep = 600;

Blob iconPng() {
  const CairoSurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 32, 32));
  const CairoPtr cr(cairo_create(surface.get()));
  cairo_set_source_rgb(cr.get(), 0.2, 0.5, 0.8);
  cairo_arc(cr.get(), 16, 16, 14, 0, 6.3);
  cairo_fill(cr.get());
  Blob bytes;
  cairo_surface_write_to_png_stream(
      surface.get(),
      [](void* closure, const unsigned char* data, unsigned int length) {
        auto* out = static_cast<Blob*>(closure);
        out->insert(out->end(), data, data + length);
        return CAIRO_STATUS_SUCCESS;
      },
      &bytes);
  return bytes;
}

// Dials of every look: letters, globes, stored icons, both badges, labels
// of one and of two lines.
std::vector<PinnedLink> dials() {
  const Blob icon = iconPng();
  const Instant epoch = Instant::fromMillisecondsSinceEpoch(0, true);
  std::vector<PinnedLink> links;
  links.reserve(kDials);
  for (int i = 0; i < kDials; ++i) {
    const std::string url = i % 4 == 1 ? "http://10.0.0." + std::to_string(i % 250) + ":8080/"
                                       : "https://site" + std::to_string(i) + ".example.org/docs";
    std::optional<std::string> title;
    if (i % 3 == 0) title = "Page " + std::to_string(i) + (i % 2 == 0 ? " with a title long enough for two lines" : "");
    links.push_back(PinnedLink{.userId = i % 5 == 0 ? "local" : "u1",
                               .id = "dial-" + std::to_string(i),
                               .url = url,
                               .title = title,
                               .pinnedAtMs = 1000 + i,
                               .dialPinnedAtMs = i < 4 ? std::optional<std::int64_t>(9000 + i) : std::nullopt,
                               .localLastOpenedAtMs = std::nullopt,
                               .localIconBytes = i % 3 == 2 ? std::optional<Blob>(icon) : std::nullopt,
                               .localIconFetchedAtMs = std::nullopt,
                               .contentSealed = std::nullopt,
                               .version = i % 7 == 0 ? 0 : 1,
                               .recipientEpoch = 1,
                               .originInstallationId = std::nullopt,
                               .createdAt = epoch,
                               .updatedAt = epoch,
                               .deletedAt = std::nullopt,
                               .localPendingSync = false,
                               .localRevision = 1,
                               .localSyncedRevision = 1,
                               .localSyncError = std::nullopt});
  }
  return links;
}

AppTheme benchTheme() {
  static const AppTheme theme = AppTheme::light(defaultThemeSeed);
  return theme;
}

std::unique_ptr<ui::QuickDial> makeDial(const std::vector<PinnedLink>& links) {
  auto dial = std::make_unique<ui::QuickDial>([] { return benchTheme(); }, ui::QuickDialActions{});
  dial->setLinks(links);
  return dial;
}

bool tilesPainted(ui::QuickDial& dial) {
  const auto tiles = dial.builtTiles();
  return !tiles.empty() && tiles.front()->get_mapped();
}

// Making the grid up to the first frame that paints its tiles.
void BM_QuickDialOpen(benchmark::State& state) {
  if (!displayReady()) return state.SkipWithError("no display");
  EventLoop loop{std::make_shared<SystemClock>()};
  const auto links = dials();
  Gtk::Window window;
  window.set_default_size(420, 800);
  window.show_all();
  pumpUntil([&] { return window.get_mapped(); });
  for (auto _ : state) {
    std::unique_ptr<ui::QuickDial> dial;
    bool shown = false;
    PaintWatch watch(window, [&](GdkFrameClock*) { shown = shown || (dial && tilesPainted(*dial)); });
    const double start = threadCpuMicros();
    dial = makeDial(links);
    window.add(*dial);
    dial->show_all();
    pumpUntil([&] { return shown; });
    state.SetIterationTime((threadCpuMicros() - start) / 1e6);
    window.remove();
    dial.reset();
    settle(loop);
  }
}
BENCHMARK(BM_QuickDialOpen)->UseManualTime()->Unit(benchmark::kMillisecond);

// The anchor: the kit's list of as many plain rows.
void BM_PlainRowsOpen(benchmark::State& state) {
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
    auto list = makePlainRowList(kDials, painted);
    window.add(*list);
    list->show_all();
    pumpUntil([&] { return shown; });
    state.SetIterationTime((threadCpuMicros() - start) / 1e6);
    window.remove();
    list.reset();
    settle(loop);
  }
}
BENCHMARK(BM_PlainRowsOpen)->UseManualTime()->Unit(benchmark::kMillisecond);

// A scroll from the newest row (at the bottom) to the oldest that moves on
// every frame.
void BM_QuickDialScroll(benchmark::State& state) {
  if (!displayReady()) return state.SkipWithError("no display");
  EventLoop loop{std::make_shared<SystemClock>()};
  {
    const auto links = dials();
    Gtk::Window window;
    window.set_default_size(420, 800);
    auto dial = makeDial(links);
    window.add(*dial);
    window.show_all();
    pumpUntil([&] { return tilesPainted(*dial); });
    ScrollRun run;
    for (auto _ : state) run = scrollEndToEnd(window, *dial, dial->list().adjustment(), kStep);
    report(state, run);
    window.remove();
  }
  settle(loop);
}
BENCHMARK(BM_QuickDialScroll)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PlainRowsScroll(benchmark::State& state) {
  if (!displayReady()) return state.SkipWithError("no display");
  EventLoop loop{std::make_shared<SystemClock>()};
  {
    Gtk::Window window;
    window.set_default_size(420, 800);
    auto list = makePlainRowList(kDials);
    window.add(*list);
    window.show_all();
    pumpUntil([&] { return list->builtRowCount() > 0; });
    ScrollRun run;
    for (auto _ : state) run = scrollEndToEnd(window, *list, list->adjustment(), kStep);
    report(state, run);
    window.remove();
  }
  settle(loop);
}
BENCHMARK(BM_PlainRowsScroll)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace vessa
