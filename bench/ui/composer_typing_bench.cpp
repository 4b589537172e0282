// Typing into a 10,000-line draft under Xvfb, read from the window's frame
// clock: each character goes in as a key event between frames, and the
// time from the key to the end of the frame that painted it is taken
// against the clock's refresh interval, with the keys that missed the frame
// right after them and each such frame's own work. The anchor, in the same
// run, is a bare GtkTextView holding the same text in the same window.

#include <benchmark/benchmark.h>
#include <gdk/gdkkeysyms.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/textview.h>
#include <gtkmm/window.h>

#include <memory>
#include <string>
#include <vector>

#include "core/providers/provider_container.h"
#include "data/preferences/preference_store.h"
#include "key_typing.h"
#include "state/app_core/core_providers.h"
#include "state/composer/agent_composer_model.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

constexpr int kDraftLines = 10'000;
constexpr int kTypedKeys = 400;

std::string longDraft() {
  std::string text;
  text.reserve(kDraftLines * 48);
  for (int line = 0; line < kDraftLines; ++line) {
    text += "Step " + std::to_string(line) + ": check the handler and its log lines\n";
  }
  return text;
}

void typeA(Gtk::Window& window, int) { sendKey(window, GDK_KEY_a); }

void BM_TypingIntoTenThousandLineComposer(benchmark::State& state) {
  if (!displayReady()) {
    state.SkipWithError("no display");
    return;
  }
  EventLoop loop{std::make_shared<SystemClock>()};
  test::TempDir directory;
  ProviderContainer container(std::vector<ProviderOverride>{
      preferenceStoreProvider.overrideWithValue(
          std::make_shared<JsonFilePreferenceStore>(directory.path() / "prefs.json")),
      composerKeyboardHiddenProvider.overrideWithValue(std::make_shared<const bool>(false))});
  for (auto _ : state) report(state, typeIntoAgentComposer(container, longDraft(), kTypedKeys, typeA));
}

void BM_TypingIntoTenThousandLineBareTextView(benchmark::State& state) {
  if (!displayReady()) {
    state.SkipWithError("no display");
    return;
  }
  for (auto _ : state) {
    TypingScreen screen;
    Gtk::ScrolledWindow scroller;
    scroller.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    scroller.set_propagate_natural_height(true);
    scroller.set_max_content_height(5 * 20);
    scroller.set_valign(Gtk::ALIGN_END);
    // Configured as the composer's field is, without the composer.
    Gtk::TextView view;
    view.set_wrap_mode(Gtk::WRAP_WORD_CHAR);
    view.set_top_margin(4);
    view.set_bottom_margin(4);
    view.set_hexpand(true);
    view.get_buffer()->set_text(longDraft());
    scroller.add(view);
    screen.window.add(scroller);
    screen.window.show_all();
    pumpUntil([&] { return view.get_mapped(); });
    view.grab_focus();
    view.get_buffer()->place_cursor(view.get_buffer()->end());
    const auto run = typeKeys(screen.window, kTypedKeys, typeA);
    screen.window.remove();
    report(state, run);
  }
}

BENCHMARK(BM_TypingIntoTenThousandLineComposer)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_TypingIntoTenThousandLineBareTextView)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace vessa
