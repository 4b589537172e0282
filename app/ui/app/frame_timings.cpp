/*
 * Times the frames of a window by listening to four signals of its GDK frame clock. Realizing the
 * window runs attach(), which connects the handlers to a fresh Phases; each handler stamps its
 * part of the shared frame record, and after-paint hands the finished record to the diagnostics.
 * detach() undoes this before a new attach and on destruction.
 */
#include "ui/app/frame_timings.h"

#include <gtkmm/window.h>

#include <array>

#include "core/async/event_loop.h"
#include "core/memory/gobject_ptr.h"
#include "services/diagnostics/performance_diagnostics.h"

namespace vessa::ui {
namespace {

MonoTime now() { return EventLoop::current().clock().monotonicNow(); }

}  // namespace

// One frame is in flight at a time, so its phases arrive in order:
// before-paint, update (only when something animates), layout, paint,
// after-paint.
struct FrameTimingReporter::Phases {
  // Not owned: the reporter's diagnostics_ keeps it alive for as long as the handlers are
  // connected.
  PerformanceDiagnostics* diagnostics = nullptr;
  // Own references, so the handlers can still be disconnected after the window has let go of its
  // clock.
  GObjectPtr<GdkFrameClock> clock;
  GObjectPtr<GdkWindow> window;
  std::array<gulong, 4> handlers{};
  FrameTiming frame;
  bool updated = false;

  static void beforePaint(GdkFrameClock*, Phases* self) {
    self->frame.vsyncStart = now();
    self->updated = false;
  }
  static void update(GdkFrameClock*, Phases* self) {
    self->frame.buildStart = now();
    self->updated = true;
  }
  static void paint(GdkFrameClock*, Phases* self) {
    auto at = now();
    // Without an update phase buildStart would still hold an earlier frame's time. Paint at 10 ms
    // then gives a build of 0 ms, while an update at 4 ms gives 6 ms.
    if (!self->updated) self->frame.buildStart = at;
    self->frame.buildFinish = at;
    self->frame.rasterStart = at;
  }
  static void afterPaint(GdkFrameClock*, Phases* self) {
    self->frame.rasterFinish = now();
    self->diagnostics->onFrameTimings({self->frame}, self->refreshRateHz());
  }
  double refreshRateHz() const {
    // Looked up for each frame, so a window moved to another monitor reports that one's rate;
    // 59940 millihertz becomes 59.94.
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(window.get()), window.get());
    // In millihertz; 0 when unknown, which the diagnostics read as 60 Hz.
    return monitor != nullptr ? gdk_monitor_get_refresh_rate(monitor) / 1000.0 : 0;
  }
};

FrameTimingReporter::FrameTimingReporter(Gtk::Window& window, std::shared_ptr<PerformanceDiagnostics> diagnostics)
    : window_(window), diagnostics_(std::move(diagnostics)) {
  // A window that is already realized won't send the signal for it again.
  if (window_.get_realized()) attach();
  // Connected to run after the default handler, which creates the GdkWindow that attach() needs.
  realized_ = window_.signal_realize().connect([this] { attach(); }, true);
}

FrameTimingReporter::~FrameTimingReporter() {
  realized_.disconnect();
  detach();
}

void FrameTimingReporter::attach() {
  detach();
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(window_.gobj()));
  GdkFrameClock* clock = window != nullptr ? gdk_window_get_frame_clock(window) : nullptr;
  // Nothing is measured then until the window is next realized.
  if (clock == nullptr) return;
  phases_ = std::make_unique<Phases>();
  phases_->diagnostics = diagnostics_.get();
  phases_->clock.reset(GDK_FRAME_CLOCK(g_object_ref(clock)));
  phases_->window.reset(GDK_WINDOW(g_object_ref(window)));
  auto* data = phases_.get();
  phases_->handlers = {
      g_signal_connect(clock, "before-paint", G_CALLBACK(Phases::beforePaint), data),
      g_signal_connect(clock, "update", G_CALLBACK(Phases::update), data),
      g_signal_connect(clock, "paint", G_CALLBACK(Phases::paint), data),
      g_signal_connect(clock, "after-paint", G_CALLBACK(Phases::afterPaint), data),
  };
}

void FrameTimingReporter::detach() {
  if (!phases_) return;
  // The handlers hold a raw pointer to Phases, so they must go before it is freed.
  for (gulong handler : phases_->handlers) g_signal_handler_disconnect(phases_->clock.get(), handler);
  phases_.reset();
}

}  // namespace vessa::ui
