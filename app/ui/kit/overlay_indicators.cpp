/*
 * Adds a style class to a scrolled window's scrollbars when the GTK setting, the window's own
 * property and the environment all leave overlay scrolling on.
 */
#include "ui/kit/overlay_indicators.h"

#include <glib.h>
#include <gtkmm/scrollbar.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/settings.h>

#include <string_view>

namespace vessa::ui {
namespace {

// The scrolled window's own test for drawing indicators.
bool usesIndicators(Gtk::ScrolledWindow& scroller) {
  // g_object_get writes a whole gboolean, which is an int, so a C++ bool would be too small here.
  gboolean overlay = FALSE;
  g_object_get(scroller.get_settings()->gobj(), "gtk-overlay-scrolling", &overlay, nullptr);
  const char* forced = g_getenv("GTK_OVERLAY_SCROLLING");
  return overlay && scroller.get_overlay_scrolling() && !(forced != nullptr && std::string_view(forced) == "0");
}

}  // namespace

void styleOverlayIndicatorsUpFront(Gtk::ScrolledWindow& scroller) {
  if (!usesIndicators(scroller)) return;
  for (auto* bar : {scroller.get_hscrollbar(), scroller.get_vscrollbar()}) {
    if (bar != nullptr) bar->get_style_context()->add_class("overlay-indicator");
  }
}

}  // namespace vessa::ui
