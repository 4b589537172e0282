#include "clipboard_image_plugin.h"

#include <memory>
#include <string>
#include <utility>

#include "engine/method_channel.h"
#include "engine/plugin_registry.h"

using vessa::engine::Bytes;
using vessa::engine::MethodCall;
using vessa::engine::MethodResult;
using vessa::engine::Value;
using vessa::engine::ValueMap;

namespace {

GtkClipboard* displayClipboard() { return gtk_clipboard_get_for_display(gdk_display_get_default(), GDK_SELECTION_CLIPBOARD); }

// PNG bytes of the image, or none when it cannot be encoded.
Bytes pngOf(GdkPixbuf* image) {
  g_autofree gchar* buffer = nullptr;
  gsize size = 0;
  if (!gdk_pixbuf_save_to_buffer(image, &buffer, &size, "png", nullptr, nullptr)) return {};
  return Bytes(reinterpret_cast<const std::uint8_t*>(buffer), reinterpret_cast<const std::uint8_t*>(buffer) + size);
}

// A new reference to the image the bytes hold in any format the pixbuf
// loaders read; null when they hold none.
GdkPixbuf* imageOf(const Bytes& bytes) {
  g_autoptr(GdkPixbufLoader) loader = gdk_pixbuf_loader_new();
  GdkPixbuf* image = nullptr;
  if (gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    image = gdk_pixbuf_loader_get_pixbuf(loader);
    if (image != nullptr) g_object_ref(image);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  return image;
}

class ClipboardImagePlugin {
 public:
  explicit ClipboardImagePlugin(vessa::engine::BinaryMessenger& messenger)
      : channel_(messenger, "vessa.clipboard/image") {
    channel_.setMethodCallHandler(
        [](const MethodCall& call, MethodResult result) { handle(call, std::move(result)); });
  }

  ClipboardImagePlugin(const ClipboardImagePlugin&) = delete;
  ClipboardImagePlugin& operator=(const ClipboardImagePlugin&) = delete;

 private:
  static void handle(const MethodCall& call, MethodResult result) {
    if (call.method == "readImage") {
      // The owner of the clipboard may be another program: the answer comes
      // back through the main loop.
      auto* pending = new MethodResult(std::move(result));
      gtk_clipboard_request_image(
          displayClipboard(),
          [](GtkClipboard*, GdkPixbuf* image, gpointer data) {
            std::unique_ptr<MethodResult> reply(static_cast<MethodResult*>(data));
            Bytes bytes = image != nullptr ? pngOf(image) : Bytes{};
            if (bytes.empty()) {
              reply->success();
              return;
            }
            reply->success(Value(ValueMap{{"bytes", Value(std::move(bytes))}, {"extension", "png"}}));
          },
          pending);
    } else if (call.method == "writeImage") {
      const auto* arguments = call.arguments.getIf<ValueMap>();
      const auto* bytes = arguments ? (*arguments)["bytes"].getIf<Bytes>() : nullptr;
      g_autoptr(GdkPixbuf) image = bytes != nullptr ? imageOf(*bytes) : nullptr;
      if (image == nullptr) {
        result.error("invalid_image", "The bytes hold no image the clipboard can take");
        return;
      }
      GtkClipboard* clipboard = displayClipboard();
      gtk_clipboard_set_image(clipboard, image);
      // Kept by the clipboard manager, when there is one, after this program ends.
      gtk_clipboard_store(clipboard);
      result.success();
    } else {
      result.notImplemented();
    }
  }

  vessa::engine::MethodChannel channel_;
};

}  // namespace

void clipboard_image_plugin_register_with_registrar(vessa::engine::PluginRegistrar& registrar) {
  auto* plugin = new ClipboardImagePlugin(registrar.messenger());
  registrar.addDestroyCallback([plugin] { delete plugin; });
}
