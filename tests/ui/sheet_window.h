#pragma once

#include <gtkmm/box.h>
#include <gtkmm/window.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/providers/provider_container.h"
#include "support/golden_image.h"
#include "state/kit/overlays/snack_bars.h"
#include "ui/kit/frame_context.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/private_gdk_display.h"

namespace vessa::test {

// Has `window` paint `frames` frames for real, for a `pump` that runs the
// loop until its condition holds: a scrolled view draws from a cache that
// only a frame renews.
template <class Pump>
bool paintFrames(Gtk::Window& window, Pump&& pump, int frames = 3) {
  GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window.gobj()));
  for (int i = 0; i < frames; ++i) {
    const gint64 frame = gdk_frame_clock_get_frame_counter(clock);
    window.queue_draw();
    if (!pump([&] { return gdk_frame_clock_get_frame_counter(clock) > frame; })) return false;
  }
  return true;
}

// `widget` as its window shows it on the screen, against the PNG at
// `golden`; the caller pins the fonts and lets entrances finish first.
inline ::testing::AssertionResult widgetMatchesGolden(Gtk::Widget& widget, const std::string& golden) {
  int x = 0, y = 0;
  auto* toplevel = widget.get_toplevel();
  widget.translate_coordinates(*toplevel, 0, 0, x, y);
  const int width = widget.get_allocated_width(), height = widget.get_allocated_height();
  GdkPixbuf* shown = gdk_pixbuf_get_from_window(toplevel->get_window()->gobj(), x, y, width, height);
  if (!shown) return ::testing::AssertionFailure() << "the window shows nothing to read";
  auto result = matchesGolden(golden, width, height, [&](cairo_t* cr) {
    gdk_cairo_set_source_pixbuf(cr, shown, 0, 0);
    cairo_paint(cr);
  }, 8);
  g_object_unref(shown);
  return result;
}

// Every widget of type T under `root`, in breadth-first order.
template <class T>
std::vector<T*> descendants(Gtk::Widget* root) {
  std::vector<T*> found;
  std::vector<Gtk::Widget*> pending{root};
  for (std::size_t next = 0; next < pending.size(); ++next) {
    if (auto* match = dynamic_cast<T*>(pending[next])) found.push_back(match);
    if (auto* container = dynamic_cast<Gtk::Container*>(pending[next])) {
      for (auto* child : container->get_children()) pending.push_back(child);
    }
  }
  return found;
}

inline Gtk::Widget* namedWidget(Gtk::Widget* root, const std::string& name) {
  for (auto* widget : descendants<Gtk::Widget>(root)) {
    if (widget->get_name() == name) return widget;
  }
  return nullptr;
}

// A shown window of `width` by `height` on a private display whose overlay
// stack sheets open over, with the frame context they are opened with.
// Open routes close before the window goes.
class SheetWindow {
 public:
  SheetWindow(ProviderContainer& container, std::function<AppTheme()> theme, int width, int height)
      : overlay_(std::make_unique<ui::UnifiedOverlay>(slot_, theme, "OK")),
        context_{container, L10nContext(), theme, *overlay_, [] { return true; }} {
    display_.take(window_);
    window_.set_default_size(width, height);
    overlay_->add(*Gtk::make_managed<Gtk::Box>());
    window_.add(*overlay_);
    window_.show_all();
  }
  ~SheetWindow() { overlay_->closeAll(); }

  Gtk::Window& window() { return window_; }
  ui::UnifiedOverlay& overlay() { return *overlay_; }
  ui::FrameContext& context() { return context_; }
  SnackBarSlot& slot() { return slot_; }
  // The top route's panel once it has its size, for a `pump` that runs the
  // loop until its condition holds.
  template <class Pump>
  Gtk::Widget* shownPanel(Pump&& pump) {
    const bool shown = pump([&] { return overlay_->topPanel() != nullptr && overlay_->topPanel()->get_allocated_width() > 1; });
    return shown ? overlay_->topPanel() : nullptr;
  }

 private:
  PrivateGdkDisplay display_;
  SnackBarSlot slot_;
  Gtk::Window window_;
  std::unique_ptr<ui::UnifiedOverlay> overlay_;
  ui::FrameContext context_;
};

}  // namespace vessa::test
