// 200 characters typed into the new-session launcher's prompt under Xvfb:
// the real pane on this computer's General project, signed in, with Claude
// ready so its chips and pills show, one key per painted frame. The anchor,
// in the same run and a window of the same size, is the chat's composer
// alone, typed into with the same characters from an empty draft. The two
// take turns five times, each time in a new view, and their keys are pooled,
// so a moment of load on the machine reaches both. Run with a display (see
// README).

#include <benchmark/benchmark.h>
#include <gtkmm/textview.h>

#include <chrono>
#include <memory>
#include <string>

#include "key_typing.h"
#include "launcher_account.h"
#include "state/launcher_pane/launcher_pane_model.h"
#include "ui/composer/agent_composer.h"
#include "ui/launcher_pane/new_session_launcher_pane.h"

namespace vessa {
namespace {

constexpr int kTypedKeys = 200;
constexpr int kRounds = 5;
constexpr const char* kPrompt = "fix the flaky reconnect test and say why it failed. ";

TypingRun typeIntoLauncher(LauncherAccount& account) {
  OverlayScreen screen(account.container());
  auto pane = std::make_unique<ui::NewSessionLauncherPane>(screen.context(account.container()), account.entry());
  screen.show(*pane);
  // Ready as a user finds it: the probes answered, the pills drawn.
  pumpUntil(
      [&] {
        return pane->composer() != nullptr && pane->composer()->field().get_mapped() && !pane->pills().empty() &&
               pane->model().zaiKeyPresent() && pane->model().deepseekKeyPresent();
      },
      std::chrono::seconds(30));
  auto& focus = pane->model().focusRequests();
  focus.setValue(focus.value() + 1);
  pumpUntil([&] { return pane->composer()->field().is_focus(); }, std::chrono::seconds(10));
  auto run = typeKeys(screen.window, kTypedKeys, typeCharactersOf(kPrompt));
  const bool typed = pane->prompt()->get_text().size() == static_cast<std::size_t>(kTypedKeys);
  const bool pills = !pane->pills().empty();
  // The next round starts from an empty prompt, not from this one's draft.
  pane->prompt()->set_text("");
  screen.overlay.remove();
  pane.reset();
  settle(account.loop(), std::chrono::seconds(30));
  if (!typed || !pills) run.latencies.clear();
  return run;
}

void append(TypingRun& into, const TypingRun& run) {
  into.latencies.insert(into.latencies.end(), run.latencies.begin(), run.latencies.end());
  into.frameWork.insert(into.frameWork.end(), run.frameWork.begin(), run.frameWork.end());
  into.mainLoop.insert(into.mainLoop.end(), run.mainLoop.begin(), run.mainLoop.end());
  into.late += run.late;
  into.refreshInterval = run.refreshInterval;
}

void BM_LauncherPromptTyping(benchmark::State& state) {
  if (!displayReady()) return state.SkipWithError("no display");
  if (!test::TmuxFixture::available()) return state.SkipWithError("no tmux");
  LauncherAccount account;
  // The process's first window loads the fonts and styles both views use.
  typeIntoAgentComposer(account.container(), "", 20, typeCharactersOf(kPrompt));
  for (auto _ : state) {
    TypingRun launcher, chat;
    for (int round = 0; round < kRounds; ++round) {
      const auto typed = typeIntoLauncher(account);
      if (typed.latencies.empty()) return state.SkipWithError("the launcher did not take the typed prompt");
      append(launcher, typed);
      append(chat, typeIntoAgentComposer(account.container(), "", kTypedKeys, typeCharactersOf(kPrompt)));
    }
    report(state, launcher, "launcher_");
    report(state, chat, "composer_");
    const double chatLoop = percentileOf(chat.mainLoop, 0.95);
    if (chatLoop > 0) state.counters["main_loop_p95_ratio"] = percentileOf(launcher.mainLoop, 0.95) / chatLoop;
    const double chatLatency = percentileOf(chat.latencies, 0.95);
    if (chatLatency > 0) state.counters["p95_ratio"] = percentileOf(launcher.latencies, 0.95) / chatLatency;
  }
}
BENCHMARK(BM_LauncherPromptTyping)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace vessa
