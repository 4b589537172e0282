#pragma once

#include <gtk/gtk.h>

namespace vessa::engine {
class PluginRegistrar;
}

// Lets the application library ask whether the main window is shown, and
// show or hide it, on the channel "vessa.window_manager". Lives until the
// registry is destroyed; follows the window weakly.
void window_manager_plugin_register_with_registrar(vessa::engine::PluginRegistrar& registrar, GtkWindow* window);
