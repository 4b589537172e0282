/*
 * Ties work to a widget's GTK frame clock: one-shot callbacks after a paint, and ticks that step
 * on the event loop's time. `nextFrameEnd` builds on `afterNextFrame`, and `redrawWhileMoving` on
 * `addLoopClockTick`.
 */
#include "ui/kit/frame_end.h"

#include <glibmm/main.h>

#include <optional>

#include "core/async/event_loop.h"

namespace vessa::ui {

void afterNextFrame(Gtk::Widget& widget, std::function<void()> run) {
  GdkFrameClock* clock = gtk_widget_get_frame_clock(widget.gobj());
  if (clock == nullptr) {
    Glib::signal_idle().connect_once(std::move(run));
    return;
  }
  struct Pending {
    std::function<void()> run;
    gulong handler = 0;
  };
  auto* pending = new Pending{std::move(run)};
  // The clock frees `pending` when the handler goes, run or not.
  pending->handler = g_signal_connect_data(
      clock, "after-paint", G_CALLBACK(+[](GdkFrameClock* clock, Pending* pending) {
        // Moved out first, since disconnecting can free `pending`. Disconnecting before the call
        // keeps this to one run, even when `run` asks for another frame.
        auto run = std::move(pending->run);
        g_signal_handler_disconnect(clock, pending->handler);
        run();
      }),
      pending, +[](gpointer data, GClosure*) { delete static_cast<Pending*>(data); }, GConnectFlags{});
  // An idle window may paint nothing by itself, and the handler would then wait.
  gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_PAINT);
}

guint addLoopClockTick(Gtk::Widget& widget, std::function<bool(MonoTime now)> step) {
  return widget.add_tick_callback(
      [step = std::move(step), last = std::optional<MonoTime>()](const Glib::RefPtr<Gdk::FrameClock>&) mutable {
        const auto now = EventLoop::current().clock().monotonicNow();
        // `last` starts empty, so the first frame steps in any case.
        if (now == last) return true;
        last = now;
        return step(now);
      });
}

// Both references are kept by the callback, so `tick` must live as long as it runs. The redraw is
// queued before `moving` is asked, so the resting state is drawn too.
void redrawWhileMoving(Gtk::Widget& widget, guint& tick, std::function<bool(MonoTime now)> moving) {
  if (tick != 0 || !moving(EventLoop::current().clock().monotonicNow())) return;
  tick = addLoopClockTick(widget, [&widget, &tick, moving = std::move(moving)](MonoTime now) {
    widget.queue_draw();
    if (moving(now)) return true;
    tick = 0;
    return false;
  });
}

Future<void> nextFrameEnd(Gtk::Widget& widget) {
  Completer<void> painted;
  afterNextFrame(widget, [painted] { painted.tryComplete(); });
  return painted.future();
}

}  // namespace vessa::ui
