#pragma once

#include <gtk/gtk.h>

namespace vessa::engine {
class PluginRegistrar;
}

// Answers the application library's image clipboard channel,
// "vessa.clipboard/image", with the display's clipboard: "readImage" gives
// the clipboard's image as PNG bytes (no bytes when it holds none),
// "writeImage" puts the given image bytes on it. Lives until the registry
// is destroyed.
void clipboard_image_plugin_register_with_registrar(vessa::engine::PluginRegistrar& registrar);
