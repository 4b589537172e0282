#pragma once

// Keys typed into a shown window under Xvfb, read from the window's frame
// clock: each key goes in as a key event at the first idle moment after a
// painted frame, and the frame painted after it ends that key. Per key: the
// time to the end of that frame, against the clock's refresh interval; that
// frame's own work; and the main thread's CPU time from the key to the end
// of the frame, which leaves out the wait for the frame clock's tick. With
// the windows the typing and launcher benchmarks show their views in, and
// the chat's composer typed into alone, their common anchor.

#include <benchmark/benchmark.h>
#include <gdk/gdkkeysyms.h>
#include <glibmm/main.h>
#include <gtkmm/textbuffer.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/providers/listenable.h"
#include "core/providers/provider_container.h"
#include "frame_clock.h"
#include "l10n/l10n_context.h"
#include "state/composer/attachments/composer_attachments.h"
#include "state/kit/overlays/snack_bars.h"
#include "theme/app_theme.h"
#include "ui/composer/agent_composer.h"
#include "ui/kit/frame_context.h"
#include "ui/kit/overlays/unified_overlay.h"

namespace vessa {

// The light theme every window benchmark draws with.
inline AppTheme benchLightTheme() { return AppTheme::light(0xFF4682B4); }

inline void sendKey(Gtk::Window& window, guint keyval) {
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

// The key of the `index`th character of `text`, over and over.
inline std::function<void(Gtk::Window&, int)> typeCharactersOf(std::string text) {
  return [text = std::move(text)](Gtk::Window& window, int index) {
    sendKey(window, gdk_unicode_to_keyval(static_cast<guint32>(text[static_cast<std::size_t>(index) % text.size()])));
  };
}

struct TypingRun {
  // Microseconds from the key to the end of the frame that painted it.
  std::vector<double> latencies;
  // That frame's own work, from its start to the end of its painting.
  std::vector<double> frameWork;
  // The main thread's CPU time from the key to the end of that frame.
  std::vector<double> mainLoop;
  // Keys drawn only in a later frame than the one right after them.
  int late = 0;
  double refreshInterval = 0;
};

inline TypingRun typeKeys(Gtk::Window& window, int keys, const std::function<void(Gtk::Window&, int)>& type) {
  TypingRun run;
  GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window.gobj()));
  gint64 sentAt = 0, frameStart = 0, sentFrame = 0;
  double sentCpu = 0;
  int sent = 0;
  bool done = false;
  sigc::connection idle;
  const gulong started = g_signal_connect(clock, "before-paint", G_CALLBACK(+[](GdkFrameClock*, gint64* start) {
                                            *start = g_get_monotonic_time();
                                          }),
                                          &frameStart);
  PaintWatch watch(window, [&](GdkFrameClock* painted) {
    const gint64 now = g_get_monotonic_time();
    const double cpu = threadCpuMicros();
    gint64 refresh = 0, presentation = 0;
    gdk_frame_clock_get_refresh_info(painted, gdk_frame_clock_get_frame_time(painted), &refresh, &presentation);
    run.refreshInterval = static_cast<double>(refresh);
    if (sentAt != 0) {
      run.latencies.push_back(static_cast<double>(now - sentAt));
      run.frameWork.push_back(static_cast<double>(now - frameStart));
      run.mainLoop.push_back(cpu - sentCpu);
      if (gdk_frame_clock_get_frame_counter(painted) > sentFrame + 1) ++run.late;
      sentAt = 0;
    }
    if (sent == keys) {
      done = true;
      return;
    }
    if (idle.connected()) return;
    idle = Glib::signal_idle().connect([&] {
      sentAt = g_get_monotonic_time();
      sentCpu = threadCpuMicros();
      sentFrame = gdk_frame_clock_get_frame_counter(clock);
      type(window, sent);
      ++sent;
      return false;
    });
  });
  gtk_widget_queue_draw(GTK_WIDGET(window.gobj()));
  pumpUntil([&] { return done; });
  idle.disconnect();
  g_signal_handler_disconnect(clock, started);
  return run;
}

inline double percentileOf(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(q * static_cast<double>(values.size())))];
}

// The counters `<name>p50<unit>` and `<name>p95<unit>` of `samples`, each
// divided by `scale`.
inline void reportPercentiles(benchmark::State& state, const std::string& name, const std::vector<double>& samples,
                              const std::string& unit, double scale = 1) {
  state.counters[name + "p50" + unit] = percentileOf(samples, 0.5) / scale;
  state.counters[name + "p95" + unit] = percentileOf(samples, 0.95) / scale;
}

// Counters in milliseconds, each name after `prefix`.
inline void report(benchmark::State& state, const TypingRun& run, const std::string& prefix = "") {
  if (run.latencies.empty()) return;
  state.counters[prefix + "refresh_ms"] = run.refreshInterval / 1000;
  reportPercentiles(state, prefix, run.latencies, "_ms", 1000);
  state.counters[prefix + "max_ms"] = *std::max_element(run.latencies.begin(), run.latencies.end()) / 1000;
  state.counters[prefix + "frame_work_p95_ms"] = percentileOf(run.frameWork, 0.95) / 1000;
  reportPercentiles(state, prefix + "main_loop_", run.mainLoop, "_ms", 1000);
  state.counters[prefix + "late_keys"] = run.late;
  state.counters[prefix + "keys"] = static_cast<double>(run.latencies.size());
}

// One shown window of the typing benchmarks' size.
struct TypingScreen {
  Gtk::Window window;
  TypingScreen() {
    window.set_default_size(900, 700);
    window.show_all();
    pumpUntil([&] { return window.get_mapped(); });
  }
};

// Such a window whose child is an overlay, as the frame's views are given.
struct OverlayScreen : TypingScreen {
  ui::UnifiedOverlay overlay;
  explicit OverlayScreen(ProviderContainer& container)
      : overlay(*container.read(snackBarSlotProvider), benchLightTheme, "OK") {
    window.add(overlay);
    window.show_all();
  }
  ~OverlayScreen() {
    if (overlay.get_child() != nullptr) overlay.remove();
    window.remove();
  }
  OverlayScreen(const OverlayScreen&) = delete;
  OverlayScreen& operator=(const OverlayScreen&) = delete;

  ui::FrameContext context(ProviderContainer& container) {
    return ui::FrameContext{container, L10nContext{}, benchLightTheme, overlay, [] { return true; }};
  }
  // Places `view` in the overlay and shows it.
  void show(Gtk::Widget& view) {
    overlay.add(view);
    view.show_all();
  }
};

// The chat's composer alone in a new window over `container`, holding
// `draft` with the cursor at its end, typed into with `keys` keys.
inline TypingRun typeIntoAgentComposer(ProviderContainer& container, const std::string& draft, int keys,
                                       const std::function<void(Gtk::Window&, int)>& type) {
  OverlayScreen screen(container);
  auto buffer = Gtk::TextBuffer::create();
  buffer->set_text(draft);
  ComposerAttachments attachments;
  ui::AgentComposerOptions options;
  options.controller = buffer;
  options.attachments = &attachments;
  options.onSend = [] {};
  ValueNotifier<int> focusRequests(0);
  options.focusRequests = &focusRequests;
  auto* composer = Gtk::make_managed<ui::AgentComposer>(container, screen.overlay, L10nContext().l10n(),
                                                        benchLightTheme, std::move(options));
  screen.show(*composer);
  pumpUntil([&] { return composer->field().get_mapped(); });
  focusRequests.setValue(1);
  pumpUntil([&] { return composer->field().is_focus(); });
  buffer->place_cursor(buffer->end());
  return typeKeys(screen.window, keys, type);
}

}  // namespace vessa
