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
#include <glibmm/main.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/providers/provider_container.h"
#include "data/preferences/preference_store.h"
#include "frame_clock.h"
#include "l10n/l10n_context.h"
#include "state/app_core/core_providers.h"
#include "state/composer/agent_composer_model.h"
#include "state/composer/attachments/composer_attachments.h"
#include "state/kit/overlays/snack_bars.h"
#include "support/temp_dir.h"
#include "ui/composer/agent_composer.h"
#include "ui/kit/overlays/unified_overlay.h"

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

AppTheme benchTheme() { return AppTheme::light(0xFF4682B4); }

void sendKey(Gtk::Window& window, guint keyval) {
  GdkDisplay* display = gdk_display_get_default();
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  guint16 code = 0;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count) && count > 0) {
    code = static_cast<guint16>(keys[0].keycode);
  }
  g_free(keys);
  for (const GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->key.window = GDK_WINDOW(g_object_ref(window.get_window()->gobj()));
    event->key.keyval = keyval;
    event->key.send_event = TRUE;
    event->key.hardware_keycode = code;
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
    gtk_widget_event(GTK_WIDGET(window.gobj()), event);
    gdk_event_free(event);
  }
}

struct TypingRun {
  // From the key to the end of the frame that painted it.
  std::vector<double> latencies;
  // That frame's own work, from its start to the end of its painting.
  std::vector<double> frameWork;
  // Keys drawn only in a later frame than the one right after them.
  int late = 0;
  double refreshInterval = 0;
};

// After each painted frame one key goes in at the next idle moment; the
// frame painted after it ends that key's latency.
TypingRun typeKeys(Gtk::Window& window, const std::function<void(Gtk::Window&)>& type) {
  TypingRun run;
  GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window.gobj()));
  gint64 sentAt = 0, frameStart = 0, sentFrame = 0;
  int sent = 0;
  bool done = false;
  sigc::connection idle;
  const gulong started = g_signal_connect(clock, "before-paint", G_CALLBACK(+[](GdkFrameClock*, gint64* start) {
                                            *start = g_get_monotonic_time();
                                          }),
                                          &frameStart);
  PaintWatch watch(window, [&](GdkFrameClock* painted) {
    const gint64 now = g_get_monotonic_time();
    gint64 refresh = 0, presentation = 0;
    gdk_frame_clock_get_refresh_info(painted, gdk_frame_clock_get_frame_time(painted), &refresh, &presentation);
    run.refreshInterval = static_cast<double>(refresh);
    if (sentAt != 0) {
      run.latencies.push_back(static_cast<double>(now - sentAt));
      run.frameWork.push_back(static_cast<double>(now - frameStart));
      if (gdk_frame_clock_get_frame_counter(painted) > sentFrame + 1) ++run.late;
      sentAt = 0;
    }
    if (sent == kTypedKeys) {
      done = true;
      return;
    }
    if (idle.connected()) return;
    idle = Glib::signal_idle().connect([&] {
      sentAt = g_get_monotonic_time();
      sentFrame = gdk_frame_clock_get_frame_counter(clock);
      ++sent;
      type(window);
      return false;
    });
  });
  gtk_widget_queue_draw(GTK_WIDGET(window.gobj()));
  pumpUntil([&] { return done; });
  idle.disconnect();
  g_signal_handler_disconnect(clock, started);
  return run;
}

double percentile(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(q * values.size()))];
}

void report(benchmark::State& state, const TypingRun& run) {
  if (run.latencies.empty()) return;
  state.counters["refresh_ms"] = run.refreshInterval / 1000;
  state.counters["p50_ms"] = percentile(run.latencies, 0.5) / 1000;
  state.counters["p95_ms"] = percentile(run.latencies, 0.95) / 1000;
  state.counters["max_ms"] = *std::max_element(run.latencies.begin(), run.latencies.end()) / 1000;
  state.counters["frame_work_p95_ms"] = percentile(run.frameWork, 0.95) / 1000;
  state.counters["late_keys"] = run.late;
  state.counters["keys"] = static_cast<double>(run.latencies.size());
}

// One shown window that holds the view being typed into.
struct TypingScreen {
  Gtk::Window window;
  TypingScreen() {
    window.set_default_size(900, 700);
    window.show_all();
    pumpUntil([&] { return window.get_mapped(); });
  }
};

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
  for (auto _ : state) {
    TypingScreen screen;
    ui::UnifiedOverlay overlay(*container.read(snackBarSlotProvider), benchTheme, "OK");
    auto buffer = Gtk::TextBuffer::create();
    buffer->set_text(longDraft());
    ComposerAttachments attachments;
    ui::AgentComposerOptions options;
    options.controller = buffer;
    options.attachments = &attachments;
    options.onSend = [] {};
    ValueNotifier<int> focusRequests(0);
    options.focusRequests = &focusRequests;
    auto* composer = Gtk::make_managed<ui::AgentComposer>(container, overlay, L10nContext().l10n(), benchTheme,
                                                          std::move(options));
    overlay.add(*composer);
    screen.window.add(overlay);
    screen.window.show_all();
    pumpUntil([&] { return composer->field().get_mapped(); });
    focusRequests.setValue(1);
    pumpUntil([&] { return composer->field().is_focus(); });
    buffer->place_cursor(buffer->end());
    const auto run = typeKeys(screen.window, [](Gtk::Window& window) { sendKey(window, GDK_KEY_a); });
    screen.window.remove();
    report(state, run);
  }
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
    const auto run = typeKeys(screen.window, [](Gtk::Window& window) { sendKey(window, GDK_KEY_a); });
    screen.window.remove();
    report(state, run);
  }
}

BENCHMARK(BM_TypingIntoTenThousandLineComposer)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_TypingIntoTenThousandLineBareTextView)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace vessa
