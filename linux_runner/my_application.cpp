/*
 * Runs the desktop program as a GtkApplication that owns the engine and the presence channel and
 * points weakly at its one window. The command-line handler keeps the arguments, registers and
 * activates. The first activation builds window, view, engine, plugins and channel in that order,
 * then hands over to vessa_app_main; while that window exists, later ones only present it.
 * Shutdown saves the geometry, dispose cuts the window's links and deletes channel and engine, and
 * finalize ends the C++ member.
 */
#include "my_application.h"

#include <memory>
#include <new>

#include "clipboard_image_plugin.h"
#include "engine/app_entry.h"
#include "engine/messenger.h"
#include "engine/method_channel.h"
#include "engine/plugin_registry.h"
#include "my_application_private.h"
#include "virtual_display/virtual_display_plugin.h"
#include "window_manager_plugin.h"

G_DEFINE_TYPE(MyApplication, my_application, GTK_TYPE_APPLICATION)

namespace {

constexpr char hiddenArgument[] = "--hidden";

// Window managers other than GNOME Shell draw their own title bar; there and
// on Wayland the window brings one.
bool wants_header_bar(GtkWindow* window) {
#ifdef GDK_WINDOWING_X11
  GdkScreen* screen = gtk_window_get_screen(window);
  // The build macro only says X11 support is compiled in; the same binary may run on Wayland, so
  // the screen itself is asked too.
  if (GDK_IS_X11_SCREEN(screen)) {
    return g_strcmp0(gdk_x11_screen_get_window_manager_name(screen), "GNOME Shell") == 0;
  }
#else
  (void)window;
#endif
  return true;
}

void set_up_title_bar(GtkWindow* window) {
  gtk_window_set_title(window, windowTitle);
  if (!wants_header_bar(window)) return;
  GtkWidget* header_bar = gtk_header_bar_new();
  gtk_widget_show(header_bar);
  gtk_header_bar_set_title(GTK_HEADER_BAR(header_bar), windowTitle);
  gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(header_bar), TRUE);
  gtk_window_set_titlebar(window, header_bar);
}

// The box the application library builds its interface in; black until it does.
GtkWidget* create_view() {
  GtkWidget* view = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  g_autoptr(GtkCssProvider) css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, "box { background-color: #000000; }", -1, nullptr);
  // Added to this one context, the rule colours the box but not its children. The context takes
  // its own reference, so the provider outlives the autoptr.
  gtk_style_context_add_provider(gtk_widget_get_style_context(view), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // A box takes no focus by default; without this the focus grab during activation would do
  // nothing.
  gtk_widget_set_can_focus(view, TRUE);
  return view;
}

void register_plugins(vessa::engine::PluginRegistry& registry, GtkWindow* window) {
  window_manager_plugin_register_with_registrar(registry.registrarFor("window_manager"), window);
  clipboard_image_plugin_register_with_registrar(registry.registrarFor("clipboard_image"));
  vessa::runner::virtual_display_plugin_register_with_registry(registry);
}

}  // namespace

static void my_application_activate(GApplication* application) {
  MyApplication* self = MY_APPLICATION(application);
  // A second launch, or anything else activating us again, brings the window back.
  if (self->window != nullptr) {
    gtk_window_present(self->window);
    return;
  }

  GtkWindow* window = GTK_WINDOW(gtk_application_window_new(GTK_APPLICATION(application)));
  self->window = window;
  g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&self->window));
  g_signal_connect(window, "delete-event", G_CALLBACK(window_delete_event_cb), self);
  // The widget's own map and unmap: once per change, where X may report an
  // unmap twice (the real one and the withdrawal notice).
  g_signal_connect(window, "map", G_CALLBACK(window_visibility_cb), self);
  g_signal_connect(window, "unmap", G_CALLBACK(window_visibility_cb), self);
  g_signal_connect(window, "configure-event", G_CALLBACK(window_configure_event_cb), self);
  g_signal_connect(window, "window-state-event", G_CALLBACK(window_state_event_cb), self);

  // Has to precede realizing the view, which realizes the window as well: GTK expects a custom
  // title bar to be set on an unrealized window.
  set_up_title_bar(window);
  GdkGeometry minimum{};
  minimum.min_width = vessa::runner::minimumWindowSize;
  minimum.min_height = vessa::runner::minimumWindowSize;
  gtk_window_set_geometry_hints(window, nullptr, &minimum, GDK_HINT_MIN_SIZE);
  restore_window_geometry(self, window);
  gtk_window_set_icon_name(window, applicationId);

  GtkWidget* view = create_view();
  gtk_widget_show(view);
  gtk_container_add(GTK_CONTAINER(window), view);
  // Realized while the window is still hidden, so the application can draw
  // into it before the first show.
  gtk_widget_realize(view);

  self->engine = new vessa::engine::Engine();
  register_plugins(self->engine->plugins(), window);
  // Needs self->engine, whose messenger carries the channel, and comes before vessa_app_main so
  // the library finds the handler in place when it starts.
  create_presence_channel(self);
  gtk_widget_grab_focus(view);

  VessaAppStart start{};
  start.window = window;
  start.view = GTK_CONTAINER(view);
  start.engine = self->engine;
  // The program name is already gone but --hidden is still counted: "prog --hidden a" gives 2. The
  // array stays owned by the application object.
  start.argumentCount = static_cast<int>(g_strv_length(self->entry_arguments.get()));
  start.arguments = self->entry_arguments.get();
  vessa_app_main(&start);

  // Started at login with --hidden: stays unshown until something presents it.
  if (!self->start_hidden) gtk_widget_show(GTK_WIDGET(window));
}

static gboolean my_application_local_command_line(GApplication* application, gchar*** arguments,
                                                  int* exit_status) {
  MyApplication* self = MY_APPLICATION(application);
  // Copied from the second entry on, past the program name. As this override never chains up,
  // GApplication's own option parsing is skipped and the arguments reach the library as typed.
  self->entry_arguments.reset(g_strdupv(*arguments + 1));
  self->start_hidden = FALSE;
  for (gchar** argument = self->entry_arguments.get(); *argument != nullptr; ++argument) {
    // Only the exact word counts, so "--hidden=1" does not. The flag stays in this process: a
    // second launch with --hidden still brings up the running window.
    if (g_str_equal(*argument, hiddenArgument)) self->start_hidden = TRUE;
  }

  g_autoptr(GError) error = nullptr;
  if (!g_application_register(application, nullptr, &error)) {
    g_warning("Failed to register: %s", error->message);
    *exit_status = 1;
    // No window was built to hold the application, so the run ends without a main loop and returns
    // 1.
    return TRUE;
  }
  // In a second launch this reaches the running instance, which presents its window.
  g_application_activate(application);
  *exit_status = 0;
  // TRUE means the command line is dealt with, not that the program is done: g_application_run
  // goes on to the main loop. The window, even unshown, keeps the first instance there; a second
  // launch has none and returns.
  return TRUE;
}

static void my_application_startup(GApplication* application) {
  G_APPLICATION_CLASS(my_application_parent_class)->startup(application);
}

// GApplication calls this in the primary instance only, so a second launch leaves the saved
// geometry alone.
static void my_application_shutdown(GApplication* application) {
  MyApplication* self = MY_APPLICATION(application);
  cancel_window_geometry_save(self);
  save_window_geometry(self);
  G_APPLICATION_CLASS(my_application_parent_class)->shutdown(application);
}

// GObject may dispose an object more than once, so each pointer is nulled after its release and a
// repeat finds nothing to do.
static void my_application_dispose(GObject* object) {
  MyApplication* self = MY_APPLICATION(object);
  if (self->window != nullptr) {
    // Matches the self pointer given as data in activation, which removes the handlers connected
    // there in one call.
    g_signal_handlers_disconnect_by_data(self->window, self);
    // Otherwise GObject would write null through this address when the window goes, perhaps after
    // the application object has been freed.
    g_object_remove_weak_pointer(G_OBJECT(self->window), reinterpret_cast<gpointer*>(&self->window));
    self->window = nullptr;
  }
  cancel_window_geometry_save(self);
  self->entry_arguments.reset();
  delete self->presence_channel;
  self->presence_channel = nullptr;
  // After the channel that lives on its messenger.
  delete self->engine;
  self->engine = nullptr;
  G_OBJECT_CLASS(my_application_parent_class)->dispose(object);
}

static void my_application_finalize(GObject* object) {
  std::destroy_at(&MY_APPLICATION(object)->entry_arguments);
  G_OBJECT_CLASS(my_application_parent_class)->finalize(object);
}

static void my_application_class_init(MyApplicationClass* klass) {
  G_APPLICATION_CLASS(klass)->activate = my_application_activate;
  G_APPLICATION_CLASS(klass)->local_command_line = my_application_local_command_line;
  G_APPLICATION_CLASS(klass)->startup = my_application_startup;
  G_APPLICATION_CLASS(klass)->shutdown = my_application_shutdown;
  G_OBJECT_CLASS(klass)->dispose = my_application_dispose;
  G_OBJECT_CLASS(klass)->finalize = my_application_finalize;
}

// GObject allocates zeroed memory and runs no C++ constructors, so the smart pointer is
// constructed in place here and destroyed by hand in finalize.
static void my_application_init(MyApplication* self) { new (&self->entry_arguments) vessa::runner::StrvPtr(); }

MyApplication* my_application_new() {
  g_set_prgname(applicationId);
  // Default flags: single instance, so a second launch activates this one.
  return MY_APPLICATION(g_object_new(my_application_get_type(), "application-id", applicationId, "flags",
                                     G_APPLICATION_DEFAULT_FLAGS, nullptr));
}
