// Restores the main window where the user left it and saves where it is,
// debounced, to window.ini in the user's configuration directory.

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "my_application_private.h"

using vessa::runner::ConfigureReport;
using vessa::runner::Monitors;
using vessa::runner::Rect;
using vessa::runner::WindowGeometry;

namespace {

// A resize drag sends a stream of configure events; write once it settles.
constexpr guint saveDelayMs = 500;

gchar* geometry_directory() { return g_build_filename(g_get_user_config_dir(), "vessalink", nullptr); }

gchar* geometry_file_path() {
  return g_build_filename(g_get_user_config_dir(), "vessalink", "window.ini", nullptr);
}

// The work areas of the default display's monitors, in index order.
Monitors current_monitors(std::vector<Rect>& workareas) {
  Monitors monitors{};
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return monitors;
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  int count = gdk_display_get_n_monitors(display);
  workareas.reserve(count);
  for (int index = 0; index < count; ++index) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, index);
    GdkRectangle workarea;
    gdk_monitor_get_workarea(monitor, &workarea);
    workareas.push_back(Rect{workarea.x, workarea.y, workarea.width, workarea.height});
    if (monitor == primary) monitors.primary = workareas.size() - 1;
  }
  monitors.workareas = workareas;
  return monitors;
}

std::optional<WindowGeometry> load_saved_geometry() {
  g_autofree gchar* path = geometry_file_path();
  g_autofree gchar* contents = nullptr;
  gsize length = 0;
  // A missing or unreadable file means a first start: no message.
  if (!g_file_get_contents(path, &contents, &length, nullptr)) return std::nullopt;
  return vessa::runner::parseGeometryKeyFile({contents, length});
}

gboolean save_window_state_cb(gpointer data) {
  auto* self = MY_APPLICATION(data);
  self->save_timer = 0;
  save_window_geometry(self);
  return G_SOURCE_REMOVE;
}

void restart_save_timer(MyApplication* self) {
  cancel_window_geometry_save(self);
  self->save_timer = g_timeout_add(saveDelayMs, save_window_state_cb, self);
}

}  // namespace

void restore_window_geometry(MyApplication* self, GtkWindow* window) {
  std::vector<Rect> workareas;
  Monitors monitors = current_monitors(workareas);
  bool placeable = is_x11_screen(window);

  if (auto saved = load_saved_geometry()) {
    self->geometry = vessa::runner::restoreGeometry(*saved, monitors);
    self->geometry_valid = TRUE;
    const WindowGeometry& geometry = self->geometry;
    gtk_window_set_default_size(window, geometry.width, geometry.height);
    if (geometry.hasPosition && placeable) gtk_window_move(window, geometry.x, geometry.y);
    if (geometry.maximized) gtk_window_maximize(window);
    return;
  }
  // Not marked valid: nothing is written until the window reports itself.
  Rect first = vessa::runner::defaultGeometry(monitors);
  gtk_window_set_default_size(window, first.width, first.height);
  if (placeable) gtk_window_move(window, first.x, first.y);
}

namespace {

// Reads where the window is now into the geometry to save.
void note_window_geometry(MyApplication* self, GtkWidget* widget) {
  GtkWindow* window = GTK_WINDOW(widget);
  GdkWindow* surface = gtk_widget_get_window(widget);
  if (gtk_widget_get_realized(widget) && surface != nullptr) {
    ConfigureReport report{};
    gtk_window_get_size(window, &report.width, &report.height);
    report.sizeIsTransient =
        (gdk_window_get_state(surface) &
         (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_TILED)) != 0;
    if (is_x11_screen(window)) {
      gtk_window_get_position(window, &report.x, &report.y);
      report.hasPosition = true;
    }
    if (vessa::runner::noteConfigure(self->geometry, report)) self->geometry_valid = TRUE;
  }
}

}  // namespace

gboolean window_configure_event_cb(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
  auto* self = MY_APPLICATION(data);
  note_window_geometry(self, widget);
  // Also while maximised, so that the maximised flag is written.
  restart_save_timer(self);
  return FALSE;
}

gboolean window_state_event_cb(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* self = MY_APPLICATION(data);
  if ((event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) != 0) {
    self->geometry.maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    restart_save_timer(self);
  }
  return FALSE;
}

void cancel_window_geometry_save(MyApplication* self) {
  if (self->save_timer != 0) {
    g_source_remove(self->save_timer);
    self->save_timer = 0;
  }
}

void save_window_geometry(MyApplication* self) {
  // A window closed before its first configure event was handled still
  // replaces a stored size it could not use.
  if (!self->geometry_valid && self->window != nullptr) note_window_geometry(self, GTK_WIDGET(self->window));
  if (!self->geometry_valid) return;
  std::string text = vessa::runner::geometryKeyFileText(self->geometry);
  g_autofree gchar* directory = geometry_directory();
  if (g_mkdir_with_parents(directory, 0700) != 0) {
    int error = errno;
    g_warning("Failed to save window geometry: %s: %s", directory, g_strerror(error));
    return;
  }
  g_autofree gchar* path = geometry_file_path();
  g_autoptr(GError) error = nullptr;
  // Kept in memory on failure: the next save tries again.
  if (!g_file_set_contents(path, text.data(), static_cast<gssize>(text.size()), &error)) {
    g_warning("Failed to save window geometry: %s", error->message);
  }
}
