/*
 * Types the same `cat` into a tmux shell through two display paths and measures how each keeps up,
 * then uses the first path again to watch memory. Each benchmark makes its own event loop, tmux
 * server and file, and opens its terminal in an inner block, so the terminal is torn down while
 * the loop and the server still live. A shared routine clears the screen, types the command and
 * waits for a marker to become visible, collecting frame intervals meanwhile. Since completion is
 * read off the visible screen, the shell prompt is awaited before anything is typed.
 */
#include <benchmark/benchmark.h>
#include <gtkmm/window.h>
#include <vte/vte.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "agent_output_text.h"
#include "core/async/event_loop.h"
#include "core/async/task.h"
#include "core/io/sh_command.h"
#include "core/io/shell_quote.h"
#include "core/memory/gobject_ptr.h"
#include "domain/host_sessions/tmux_session_control.h"
#include "frame_clock.h"
#include "services/connection/host_connection.h"
#include "services/local_host/local_login_environment.h"
#include "services/local_host/local_pty_connector.h"
#include "state/terminal/open_tabs.h"
#include "state/terminal/terminal_session_controller.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"
#include "support/tmux_fixture.h"
#include "theme/app_theme.h"
#include "ui/terminal/terminal_screen.h"
#include "ui/terminal/vte_terminal_model.h"

// `cat` of 20 MB of agent-like output in a tmux tab of this computer, shown
// by a tab's terminal screen (filter, colour-query scanner, link layer):
// how long the whole cat takes and the intervals between painted frames
// meanwhile (p95). The anchor is the same cat into a bare VteTerminal fed
// from the same kind of channel with nothing in between, in the same run.
// A second benchmark sends 200 MB through one tab and reports how much the
// process's resident memory grew after the first 20 MB. Run with a display
// (see README).
namespace vessa {
namespace {

// 20 MiB, that is 20,971,520 bytes; the same constant sizes the file and the reported throughput.
constexpr std::size_t kFileBytes = 20u << 20;
constexpr int kWidth = 1200;
constexpr int kHeight = 800;

// This computer's private tmux server and the file the shells cat.
struct LocalTmux {
  // Declared before `file`, whose path is derived from the fixture's home directory.
  test::TmuxFixture tmux{test::TmuxFixtureOptions{.exportToProcess = true}};
  std::filesystem::path file;
  LocalTmux() : file(tmux.home() / "agent-output.txt") {
    LocalLoginEnvironment::shared().forget();
    // The temporary stream closes at the end of this statement, so the whole file is on disk
    // before a shell can read it.
    std::ofstream(file, std::ios::binary) << bench::agentOutputText(kFileBytes);
  }
};

// The connection is returned already started, and the caller has to dispose of it, as `ScreenTab`
// does in its destructor.
std::shared_ptr<HostConnection> thisComputer() {
  HostConfig self;
  self.id = "local";
  auto connection = std::make_shared<HostConnection>(std::make_shared<ChannelNotifier>(ConnectionChannel::lan),
                                                     std::make_shared<LocalPtyConnector>(), nullptr, self, nullptr, "");
  connection->start();
  return connection;
}

// Looks at the text on the visible screen, not the scrollback, so output that has scrolled away no
// longer counts. It is a substring match: "CAT-DONE-1" would also be found in "CAT-DONE-10".
bool shows(VteTerminal* terminal, const char* text) {
  const GlibString shown(vte_terminal_get_text(terminal, nullptr, nullptr, nullptr));
  return shown && std::string_view(shown.get()).find(text) != std::string_view::npos;
}

// Takes a copy because it sorts. The result is an actual sample, not an interpolation: 200 values
// give index 190, 20 values give index 19, the largest. No values give 0.
double p95(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, values.size() * 95 / 100)];
}

struct CatRun {
  double seconds = 0;
  std::vector<double> frameIntervalsMs;
};

// Types a cat of the file and a marker after it into `terminal`'s shell and
// waits for the marker, noting the painted frames on the way.
CatRun catOnce(Gtk::Window& window, VteTerminal* terminal, const std::function<void(std::string)>& type,
               const std::filesystem::path& file, int round) {
  // An earlier round's marker must be off the screen before the new wait begins. The first round
  // passes this check at once, and the clearing is done before the clock starts.
  type("clear\r");
  pumpUntil([&] { return !shows(terminal, "CAT-DONE"); }, std::chrono::seconds(10));
  const std::string marker = "CAT-DONE-" + std::to_string(round);
  CatRun run;
  gint64 lastPaint = 0;
  PaintWatch watch(window, [&](GdkFrameClock* clock) {
    const gint64 now = gdk_frame_clock_get_frame_time(clock);
    // The first painted frame only sets the reference point, so n frames yield n - 1 intervals.
    // Frame times are in microseconds, hence the division.
    if (lastPaint != 0) run.frameIntervalsMs.push_back(static_cast<double>(now - lastPaint) / 1000.0);
    lastPaint = now;
  });
  const auto start = std::chrono::steady_clock::now();
  // The shell echoes this command, but the echo contains `CAT-DONE-%s`, not the finished marker.
  // Only the output of `printf`, which runs after `cat` has ended, puts for example "CAT-DONE-3"
  // on the screen, so the echo cannot end the wait early.
  type("cat " + shellQuote(file.string()) + "; printf 'CAT-DONE-%s\\n' " + std::to_string(round) + "\r");
  pumpUntil([&] { return shows(terminal, marker.c_str()); }, std::chrono::seconds(300));
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return run;
}

// The intervals of all iterations are pooled before the percentile is taken. Three iterations
// count as 62,914,560 bytes processed.
void report(benchmark::State& state, const std::vector<double>& intervals) {
  state.counters["p95_frame_ms"] = p95(intervals);
  state.counters["frames"] = static_cast<double>(intervals.size());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFileBytes));
}

// A tab as the detail pane shows it: the controller's model in a screen.
struct ScreenTab {
  // Held by reference and used again in the destructor, so the loop has to outlive the tab.
  EventLoop& loop;
  test::TempDir directory;
  std::unique_ptr<ProviderContainer> container;
  std::shared_ptr<HostConnection> connection = thisComputer();
  std::shared_ptr<TerminalSessionController> controller;
  Gtk::Window window;
  std::unique_ptr<ui::TerminalScreen> screen;

  ScreenTab(EventLoop& eventLoop, LocalTmux& local, const std::string& session) : loop(eventLoop) {
    container = std::make_unique<ProviderContainer>(
        std::vector<ProviderOverride>{test::pathsInsideOverride(directory), test::databaseInsideOverride(directory)});
    controller = std::make_shared<TerminalSessionController>(attachShellCommand(local.tmux.home().string(), session),
                                                             connection, true,
                                                             std::make_unique<ui::VteTerminalModel>());
    // The session starts before its model is on screen; the waits at the end of this constructor
    // cover both the attach and the shell's first output.
    controller->start();
    auto tab = std::make_shared<OpenTab>();
    tab->id = session;
    tab->hostId = "local";
    tab->controller = controller;
    screen = std::make_unique<ui::TerminalScreen>(*container, [] { return AppTheme::dark(0xFF4682B4); });
    screen->showTab(tab);
    window.set_default_size(kWidth, kHeight);
    window.add(*screen);
    window.show_all();
    pumpUntil([&] { return controller->status().value() == TabStatus::attached; });
    // Either prompt sign will do, since a root shell usually shows "#" instead of "$".
    pumpUntil([&] { return shows(terminal(), "$") || shows(terminal(), "#"); }, std::chrono::seconds(10));
  }
  // Teardown runs from the view inwards: the screen leaves the window and goes before the
  // controller whose model it shows, and the controller is disposed before the connection it runs
  // on. The loop is settled last, so that work queued by these steps can finish.
  ~ScreenTab() {
    window.remove();
    screen.reset();
    controller->dispose();
    connection->dispose();
    settle(loop);
  }
  VteTerminal* terminal() { return screen->model()->terminal(); }
  void type(std::string text) { controller->write(std::move(text)); }
};

void BM_TerminalScreenCat20MB(benchmark::State& state) {
  if (!displayReady()) return state.SkipWithError("no display");
  if (!test::TmuxFixture::available()) return state.SkipWithError("no tmux");
  EventLoop loop(std::make_shared<SystemClock>());
  LocalTmux local;
  std::vector<double> intervals;
  {
    ScreenTab tab(loop, local, "screen");
    int round = 0;
    for (auto _ : state) {
      const auto run = catOnce(tab.window, tab.terminal(), [&](std::string text) { tab.type(std::move(text)); },
                               local.file, ++round);
      // Reports the span measured around the cat alone, which leaves out the clear and the wait
      // for it.
      state.SetIterationTime(run.seconds);
      intervals.insert(intervals.end(), run.frameIntervalsMs.begin(), run.frameIntervalsMs.end());
    }
  }
  report(state, intervals);
}
BENCHMARK(BM_TerminalScreenCat20MB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The anchor: a plain VteTerminal fed straight from a channel of this
// computer attached to the same tmux.
void BM_BareVteCat20MBAnchor(benchmark::State& state) {
  if (!displayReady()) return state.SkipWithError("no display");
  if (!test::TmuxFixture::available()) return state.SkipWithError("no tmux");
  EventLoop loop(std::make_shared<SystemClock>());
  LocalTmux local;
  std::vector<double> intervals;
  {
    Gtk::Window window;
    auto* terminal = VTE_TERMINAL(vte_terminal_new());
    // The same history limit as the tab's own model, so the two paths do not differ in how much
    // scrollback they keep.
    vte_terminal_set_scrollback_lines(terminal, ui::VteTerminalModel::kScrollbackLines);
    window.set_default_size(kWidth, kHeight);
    gtk_container_add(GTK_CONTAINER(window.gobj()), GTK_WIDGET(terminal));
    window.show_all();
    // A widget that has not been laid out reports a width of 1. The column and row counts read
    // below are passed to the new pty, so they must come from the real allocation.
    pumpUntil([&] { return gtk_widget_get_allocated_width(GTK_WIDGET(terminal)) > 1; });
    std::shared_ptr<TerminalChannel> channel;
    StreamSubscription output;
    const TerminalSize size{static_cast<int>(vte_terminal_get_column_count(terminal)),
                            static_cast<int>(vte_terminal_get_row_count(terminal))};
    auto handle = openLocalHandle();
    // Handle, command and size are parameters, not captures, because a coroutine copies its
    // parameters into its frame while captures would die with the temporary lambda. `into` is a
    // reference to the local `channel`, which stays in scope while the wait below runs.
    spawn([](std::shared_ptr<SshHandle> on, std::string command, TerminalSize at,
             std::shared_ptr<TerminalChannel>& into) -> Task<void> {
      into = co_await on->openPtyExec(shCommand(command), at);
    }(handle, attachShellCommand(local.tmux.home().string(), "bare"), size, channel));
    pumpUntil([&] { return channel != nullptr; });
    output = channel->output().listen(
        [terminal](const std::string& chunk) { vte_terminal_feed(terminal, chunk.data(), static_cast<gssize>(chunk.size())); });
    // VTE emits "commit" for bytes meant for the child, such as keys and its replies to terminal
    // queries. The handler holds a raw channel pointer, so the terminal leaves the window below
    // before `channel` goes out of scope.
    g_signal_connect(terminal, "commit", G_CALLBACK(+[](VteTerminal*, const char* text, guint size, gpointer into) {
                       static_cast<TerminalChannel*>(into)->write(std::string(text, size));
                     }),
                     channel.get());
    pumpUntil([&] { return shows(terminal, "$") || shows(terminal, "#"); }, std::chrono::seconds(10));
    int round = 0;
    for (auto _ : state) {
      const auto run = catOnce(window, terminal, [&](std::string text) { channel->write(std::move(text)); },
                               local.file, ++round);
      state.SetIterationTime(run.seconds);
      intervals.insert(intervals.end(), run.frameIntervalsMs.begin(), run.frameIntervalsMs.end());
    }
    // Output stops first, so no further chunk is fed to the terminal while the channel closes and
    // the window lets go of it.
    output.cancel();
    channel->close();
    window.remove();
    settle(loop);
  }
  report(state, intervals);
}
BENCHMARK(BM_BareVteCat20MBAnchor)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The first two fields of `statm` are total and resident size in pages. With 4,096-byte pages,
// 25,600 resident pages come to 100 MB. If the file cannot be read, the result is 0.
double residentMegabytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// 200 MB through one attached tab: the scrollback is bounded, so what the
// process holds after the first 20 MB is about what it holds at the end.
void BM_TerminalScreenMemoryOver200MB(benchmark::State& state) {
  if (!displayReady()) return state.SkipWithError("no display");
  if (!test::TmuxFixture::available()) return state.SkipWithError("no tmux");
  EventLoop loop(std::make_shared<SystemClock>());
  LocalTmux local;
  double afterFirst = 0;
  double afterAll = 0;
  {
    ScreenTab tab(loop, local, "memory");
    for (auto _ : state) {
      for (int round = 1; round <= 10; ++round) {
        catOnce(tab.window, tab.terminal(), [&](std::string text) { tab.type(std::move(text)); }, local.file, round);
        // The baseline is taken after one full round, when the emulator, fonts and scrollback have
        // already been put to use, so the growth reported covers the nine rounds that follow.
        if (round == 1) afterFirst = residentMegabytes();
      }
      // Read while the tab is still open, so its scrollback is part of the figure just as it was
      // in the baseline.
      afterAll = residentMegabytes();
    }
  }
  state.counters["rss_after_20MB_mb"] = afterFirst;
  state.counters["rss_after_200MB_mb"] = afterAll;
  state.counters["rss_growth_mb"] = afterAll - afterFirst;
}
// There is no manual time here, so the reported duration spans all ten rounds including their
// clears; opening the tab lies outside the loop and is not counted.
BENCHMARK(BM_TerminalScreenMemoryOver200MB)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
}  // namespace vessa
