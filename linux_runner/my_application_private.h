#pragma once

// What the application object's source files share: its fields and the
// handlers one file connects and another implements.

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include "glib_owned.h"
#include "my_application.h"
#include "window_geometry.h"

namespace vessa::engine {
class Engine;
class MethodChannel;
}  // namespace vessa::engine

// Desktop identity: the D-Bus name a second launch activates instead of
// opening another window; also the program and icon name.
inline constexpr char applicationId[] = "com.vessalink.VessaLink";
inline constexpr char windowTitle[] = "Vessa Link";

// Zero-filled by GObject: every field starts as null, false or 0, but for
// the owner, made in the instance init and ended in finalize.
struct _MyApplication {
  GtkApplication parent_instance;

  // The arguments after the program name, for the application library.
  vessa::runner::StrvPtr entry_arguments;
  // Weak: cleared when the window is destroyed.
  GtkWindow* window;
  vessa::engine::MethodChannel* presence_channel;
  gboolean start_hidden;
  // Last known geometry; worth saving only once geometry_valid is set.
  vessa::runner::WindowGeometry geometry;
  gboolean geometry_valid;
  guint save_timer;
  vessa::engine::Engine* engine;
};

// Only an X11 screen lets a program place its window and read where it is.
inline bool is_x11_screen(GtkWindow* window) {
#ifdef GDK_WINDOWING_X11
  return GDK_IS_X11_SCREEN(gtk_window_get_screen(window));
#else
  (void)window;
  return false;
#endif
}

// window_state.cpp
void restore_window_geometry(MyApplication* self, GtkWindow* window);
gboolean window_configure_event_cb(GtkWidget* widget, GdkEventConfigure* event, gpointer data);
gboolean window_state_event_cb(GtkWidget* widget, GdkEventWindowState* event, gpointer data);
void cancel_window_geometry_save(MyApplication* self);
void save_window_geometry(MyApplication* self);

// presence_channel.cpp
void create_presence_channel(MyApplication* self);
gboolean window_delete_event_cb(GtkWidget* widget, GdkEvent* event, gpointer data);
void window_visibility_cb(GtkWidget* widget, gpointer data);
