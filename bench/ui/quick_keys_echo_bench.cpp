// Keys tapped on the quick-key row under a tmux tab of this computer, up to
// the echoed cell: the tab's terminal screen and the input assist panel in
// keys mode shown in one window, a plain `sh` in the session, each key fired
// the way a tap on a printable cap fires it (press, then release) and timed
// until the emulator holds the character at the cursor's old column and the
// cursor behind it. 500 keys, each once the one before echoed, in lines of
// 50 that Control-U empties. The anchor, in the same run and on the same
// tab, writes the same bytes straight to the session controller; the lines
// alternate between the two, so both see the same load. After them the same
// characters are fed into a tab's emulator alone, with no shell behind it:
// the emulator's own share. Run with a display (see README).

#include <benchmark/benchmark.h>
#include <gtkmm/box.h>
#include <gtkmm/window.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/event_loop.h"
#include "core/async/future.h"
#include "core/providers/provider_container.h"
#include "domain/host_sessions/tmux_session_control.h"
#include "domain/terminal/quick_keys.h"
#include "frame_clock.h"
#include "key_typing.h"
#include "l10n/l10n_context.h"
#include "services/connection/host_connection.h"
#include "services/local_host/local_login_environment.h"
#include "services/local_host/local_pty_connector.h"
#include "state/navigation/nav_context.h"
#include "state/settings/device_preferences.h"
#include "state/terminal/open_tabs.h"
#include "state/terminal/terminal_model_factory.h"
#include "state/terminal/terminal_session_controller.h"
#include "state/terminal_fonts/terminal_font_providers.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"
#include "support/tmux_fixture.h"
#include "ui/terminal/quick_keys_row.h"
#include "ui/terminal/terminal_screen.h"
#include "ui/terminal/vte_terminal_model.h"
#include "ui/terminal_controls/input_assist_panel.h"
#include "ui/terminal_fonts/gtk_terminal_font_engine.h"

namespace vessa {
namespace {

constexpr int kEchoKeys = 500;
constexpr int kEchoLine = 50;
constexpr char kKeysProject[] = "p-keys";
constexpr char kKeysSession[] = "keys";
constexpr char kKeysHost[] = "local";
constexpr int kTabWidth = 1200;
constexpr int kTabHeight = 800;

// The caps whose firing is one character the terminal echoes as one cell.
std::vector<std::size_t> printableCaps() {
  std::vector<std::size_t> caps;
  const auto keys = quickKeys();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (fireQuickKey(keys[i], CtrlLatch::off).stroke.isText()) caps.push_back(i);
  }
  return caps;
}

// Runs the loop for `span` of real time without waiting on it.
void pumpFor(std::chrono::milliseconds span) {
  const auto until = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < until) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(5'000);
  }
}

// Whether the terminal holds `text` at `column` of the cursor's row with the
// cursor right behind it.
bool holdsEcho(const TerminalModel& terminal, long column, char32_t text) {
  const auto cursor = terminal.cursor();
  if (cursor.column != column + 1) return false;
  const auto rows = terminal.rows(cursor.row, 1);
  return !rows.empty() && static_cast<long>(rows.front().cells.size()) > column &&
         rows.front().cells[static_cast<std::size_t>(column)].codePoint == text;
}

// Fires a key with `fire` and returns the microseconds until `terminal`
// echoed `text` at `column`; `allEchoed` turns false when it never did.
double timeEcho(const TerminalModel& terminal, long column, char text, const std::function<void()>& fire,
                bool& allEchoed) {
  const gint64 fired = g_get_monotonic_time();
  fire();
  const auto shown = [&] { return holdsEcho(terminal, column, static_cast<char32_t>(text)); };
  pumpUntil(shown, std::chrono::seconds(5));
  allEchoed = allEchoed && shown();
  return static_cast<double>(g_get_monotonic_time() - fired);
}

// A tmux tab of this computer as the frame shows it: the current tab of a
// project, its terminal screen over the input assist panel in one window,
// over the program's providers in a temporary folder.
class QuickKeysTab {
 public:
  QuickKeysTab() {
    LocalLoginEnvironment::shared().forget();
    // A plain shell with a short prompt: its terminal echoes each key as one cell.
    tmux_.newSession(kKeysSession, "env PS1='$ ' ENV= sh");
    container_.emplace(std::vector<ProviderOverride>{
        test::pathsInsideOverride(directory_), test::databaseInsideOverride(directory_),
        navFinalProvider.overrideWith([](Ref) {
          NavContext context;
          context.activeProjectId = kKeysProject;
          context.activeNavItemKind = "project";
          context.selectedSessionKind = "tmux";
          context.selectedSessionId = kKeysSession;
          return std::make_shared<const NavContext>(std::move(context));
        }),
        terminalModelFactoryProvider.overrideWithValue(std::make_shared<const TerminalModelFactory>(
            TerminalModelFactory{[] { return std::make_unique<ui::VteTerminalModel>(); }})),
        terminalFontEngineProvider.overrideWithValue(ui::gtkTerminalFontEngine())});
    connection_ = std::make_shared<HostConnection>(
        std::make_shared<ChannelNotifier>(ConnectionChannel::thisMac), std::make_shared<LocalPtyConnector>(), nullptr,
        HostConfig{.id = kKeysHost, .name = "This computer", .transport = HostTransport::local}, nullptr, "");
    connection_->start();
    container_->read(tabsProvider.notifier())
        ->openOrSelect(attachShellCommand(tmux_.home().string(), kKeysSession), connection_, kKeysHost, kKeysProject,
                       kKeysSession, kKeysSession, {.select = false});
    tab_ = container_->read(tabsProvider)->tabs.back();

    screen_ = std::make_unique<ui::TerminalScreen>(*container_, benchLightTheme);
    screen_->showTab(tab_);
    panel_ = std::make_unique<ui::InputAssistPanel>(*container_, benchLightTheme, L10nContext(), nullptr);
    column_.pack_start(*screen_, Gtk::PACK_EXPAND_WIDGET);
    column_.pack_start(*panel_, Gtk::PACK_SHRINK);
    window_.set_default_size(kTabWidth, kTabHeight);
    window_.add(column_);
    window_.show_all();

    auto mode = container_->read(devicePreferencesProvider.notifier())->selectInputAssist(InputAssistMode::keys);
    pumpUntil([&] { return mode.isCompleted(); }, std::chrono::seconds(30));
    pumpUntil(
        [&] {
          return row() != nullptr && row()->get_mapped() && session().status().value() == TabStatus::attached &&
                 session().hasChannel();
        },
        std::chrono::seconds(30));
    // The view resizes the pane once attached, and tmux draws the screen
    // again: the prompt counts when it is still there a little later.
    pumpUntil([&] { return promptShown(); }, std::chrono::seconds(10));
    pumpFor(std::chrono::milliseconds(300));
    if (promptShown()) promptEnd_ = terminal().cursor().column;
  }
  ~QuickKeysTab() {
    column_.remove(*panel_);
    column_.remove(*screen_);
    window_.remove();
    panel_.reset();
    screen_.reset();
    tab_.reset();
    for (const auto& tab : container_->read(tabsProvider)->tabs) tab->controller->dispose();
    connection_->dispose();
    loop_.runUntilIdle();
    container_.reset();
    settle(loop_, std::chrono::seconds(30));
  }
  QuickKeysTab(const QuickKeysTab&) = delete;
  QuickKeysTab& operator=(const QuickKeysTab&) = delete;

  // Where typed keys start; none when the shell never showed its prompt.
  std::optional<long> promptEnd() const { return promptEnd_; }
  TerminalSessionController& session() { return *tab_->controller; }
  TerminalModel& terminal() { return session().terminal(); }
  ui::QuickKeysRow* row() { return dynamic_cast<ui::QuickKeysRow*>(panel_->tool()); }

 private:
  bool promptShown() {
    const auto cursor = terminal().cursor();
    const auto rows = terminal().rows(cursor.row, 1);
    return cursor.column == 2 && !rows.empty() && rows.front().cells.size() > 1 &&
           rows.front().cells[0].codePoint == U'$';
  }

  EventLoop loop_{std::make_shared<SystemClock>()};
  test::TmuxFixture tmux_{test::TmuxFixtureOptions{.exportToProcess = true}};
  test::TempDir directory_;
  std::optional<ProviderContainer> container_;
  std::shared_ptr<HostConnection> connection_;
  std::shared_ptr<const OpenTab> tab_;
  Gtk::Window window_;
  Gtk::Box column_{Gtk::ORIENTATION_VERTICAL};
  std::unique_ptr<ui::TerminalScreen> screen_;
  std::unique_ptr<ui::InputAssistPanel> panel_;
  std::optional<long> promptEnd_;
};

// The characters of `count` keys fed into a tab's emulator in a window of
// the tab's size, each once the one before showed, in lines of the same
// length.
std::vector<double> feedEmulator(int count, bool& allEchoed) {
  ui::VteTerminalModel model;
  Gtk::Window window;
  window.set_default_size(kTabWidth, kTabHeight);
  window.add(model.view());
  window.show_all();
  pumpUntil([&] { return model.sized(); }, std::chrono::seconds(10));
  const auto caps = printableCaps();
  std::vector<double> times;
  for (int key = 0; key < count && allEchoed; ++key) {
    const long column = key % kEchoLine;
    if (column == 0) {
      model.write("\r\x1b[K");
      pumpUntil([&] { return model.cursor().column == 0; }, std::chrono::seconds(5));
    }
    const auto& text = quickKeys()[caps[static_cast<std::size_t>(key) % caps.size()]].key;
    times.push_back(timeEcho(model, column, text.front(), [&] { model.write(text); }, allEchoed));
  }
  window.remove();
  return times;
}

void BM_QuickKeysEcho(benchmark::State& state) {
  if (!displayReady()) return state.SkipWithError("no display");
  if (!test::TmuxFixture::available()) return state.SkipWithError("no tmux");
  std::vector<double> keys, anchor, emulator;
  bool allEchoed = true;
  {
    QuickKeysTab tab;
    auto* row = tab.row();
    const auto promptEnd = tab.promptEnd();
    if (row == nullptr || !promptEnd) return state.SkipWithError("the tab's shell or its quick keys did not show");
    const auto caps = printableCaps();
    auto& controller = tab.session();
    for (auto _ : state) {
      for (int line = 0; allEchoed && static_cast<int>(keys.size() + anchor.size()) < 2 * kEchoKeys; ++line) {
        const bool throughRow = line % 2 == 0;
        auto& into = throughRow ? keys : anchor;
        for (int key = 0; key < kEchoLine && allEchoed; ++key) {
          const std::size_t cap = caps[into.size() % caps.size()];
          const auto& text = quickKeys()[cap].key;
          const auto fire = [&] {
            if (throughRow) {
              row->model().press(cap);
              row->model().release(cap);
            } else {
              controller.write(text);
            }
          };
          into.push_back(timeEcho(tab.terminal(), *promptEnd + key, text.front(), fire, allEchoed));
        }
        controller.write("\x15");
        pumpUntil([&] { return tab.terminal().cursor().column == *promptEnd; }, std::chrono::seconds(5));
        allEchoed = allEchoed && tab.terminal().cursor().column == *promptEnd;
      }
    }
  }
  if (allEchoed) emulator = feedEmulator(kEchoKeys, allEchoed);
  if (!allEchoed) return state.SkipWithError("a key was never echoed");
  const auto reportSeries = [&](const std::string& name, const std::vector<double>& series) {
    reportPercentiles(state, name, series, "_ms", 1000);
    state.counters[name + "max_ms"] = percentileOf(series, 1.0) / 1000;
  };
  reportSeries("keys_", keys);
  reportSeries("anchor_", anchor);
  reportSeries("emulator_", emulator);
  state.counters["keys"] = static_cast<double>(keys.size());
}
BENCHMARK(BM_QuickKeysEcho)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace vessa
