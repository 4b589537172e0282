/*
 * Measures a widget's offset in its scrolled window, runs a toggle, and after the next painted
 * frame scrolls by the difference. The toggle itself runs synchronously; the correction waits in a
 * heap object that owns itself and is freed in `finish`. Without a window, frame clock or offset,
 * no wait is set up.
 */
#include "ui/timeline_scroll/toggle_keeping_anchor.h"

#include <gtkmm/adjustment.h>
#include <gtkmm/scrolledwindow.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/memory/gobject_ptr.h"

namespace vessa::ui {
namespace {

std::optional<double> offsetIn(Gtk::Widget& element, Gtk::ScrolledWindow& scroller) {
  int x = 0;
  int y = 0;
  // The offset is relative to the window, so it already includes the scroll position; translation
  // fails when the two widgets share no common ancestor.
  if (!element.translate_coordinates(scroller, 0, 0, x, y)) return std::nullopt;
  return static_cast<double>(y);
}

// Waits for the frame after the toggle; either widget going away first ends
// the wait through GLib's weak pointers.
struct AnchorWait {
  GtkWidget* element = nullptr;
  GtkWidget* scroller = nullptr;
  GObjectPtr<GdkFrameClock> clock;
  gulong handler = 0;
  double before = 0;

  static void afterPaint(GdkFrameClock*, gpointer data) {
    auto* wait = static_cast<AnchorWait*>(data);
    if (wait->element && wait->scroller) {
      auto* element = Glib::wrap(wait->element);
      auto* scroller = dynamic_cast<Gtk::ScrolledWindow*>(Glib::wrap(wait->scroller));
      auto after = scroller ? offsetIn(*element, *scroller) : std::nullopt;
      if (after) {
        double change = *after - wait->before;
        auto adjustment = scroller->get_vadjustment();
        double current = adjustment->get_value();
        // With range 0 to 1000, page 400, value 580 and change 50, the target 630 is clamped to
        // 600. The inner `max` keeps the upper bound at or above the lower one when the content is
        // shorter than the page, as `std::clamp` requires.
        double target = std::clamp(current + change, adjustment->get_lower(),
                                   std::max(adjustment->get_lower(), adjustment->get_upper() - adjustment->get_page_size()));
        if (std::abs(change) >= 0.5 && std::abs(target - current) >= 0.5) adjustment->set_value(target);
      }
    }
    wait->finish();
  }

  // GLib nulls a field when its widget dies, so only weak pointers still set are removed. The
  // object is gone after this call.
  void finish() {
    g_signal_handler_disconnect(clock.get(), handler);
    if (element) g_object_remove_weak_pointer(G_OBJECT(element), reinterpret_cast<gpointer*>(&element));
    if (scroller) g_object_remove_weak_pointer(G_OBJECT(scroller), reinterpret_cast<gpointer*>(&scroller));
    delete this;
  }
};

}  // namespace

void toggleKeepingAnchor(Gtk::Widget& element, const std::function<void()>& toggle) {
  Gtk::ScrolledWindow* scroller = nullptr;
  for (auto* at = element.get_parent(); at && !scroller; at = at->get_parent()) {
    scroller = dynamic_cast<Gtk::ScrolledWindow*>(at);
  }
  GdkFrameClock* clock = scroller ? gtk_widget_get_frame_clock(GTK_WIDGET(scroller->gobj())) : nullptr;
  // Must be read before the toggle, which may move the element.
  auto before = scroller && clock ? offsetIn(element, *scroller) : std::nullopt;
  toggle();
  if (!before) return;
  auto* wait = new AnchorWait{GTK_WIDGET(element.gobj()), GTK_WIDGET(scroller->gobj()),
                              GObjectPtr<GdkFrameClock>(GDK_FRAME_CLOCK(g_object_ref(clock))), 0, *before};
  // GLib keeps the addresses of these fields, so the object has to stay in place until `finish`.
  g_object_add_weak_pointer(G_OBJECT(wait->element), reinterpret_cast<gpointer*>(&wait->element));
  g_object_add_weak_pointer(G_OBJECT(wait->scroller), reinterpret_cast<gpointer*>(&wait->scroller));
  wait->handler = g_signal_connect(wait->clock.get(), "after-paint", G_CALLBACK(&AnchorWait::afterPaint), wait);
  // Asks for the phase explicitly, so the wait ends even when the toggle itself causes no redraw.
  gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_AFTER_PAINT);
}

}  // namespace vessa::ui
