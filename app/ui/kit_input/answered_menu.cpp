/*
 * Pops a menu up at a rectangle with the current event as its trigger, or with a secondary button
 * press built on the spot when there is none, and reports whether it became visible.
 */
#include "ui/kit_input/answered_menu.h"

#include <gtk/gtk.h>

#include "ui/kit/gdk_owned.h"

namespace vessa::ui {

bool popUpMenuAt(Gtk::Menu& menu, Gtk::Widget& toplevel, const Gdk::Rectangle& at) {
  GdkEventPtr trigger(gtk_get_current_event());
  if (!trigger) {
    GdkWindow* window = toplevel.get_window()->gobj();
    trigger.reset(gdk_event_new(GDK_BUTTON_PRESS));
    // The event owns its window reference and drops it when freed, so it takes one here.
    trigger->button.window = GDK_WINDOW(g_object_ref(window));
    trigger->button.time = GDK_CURRENT_TIME;
    trigger->button.button = GDK_BUTTON_SECONDARY;
    gdk_event_set_device(trigger.get(),
                         gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(window))));
  }
  menu.popup_at_rect(toplevel.get_window(), at, Gdk::GRAVITY_NORTH_WEST, Gdk::GRAVITY_NORTH_WEST, trigger.get());
  return menu.get_visible();
}

}  // namespace vessa::ui
