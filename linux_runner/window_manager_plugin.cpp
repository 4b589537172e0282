#include "window_manager_plugin.h"

#include <string>

#include "engine/method_channel.h"
#include "engine/plugin_registry.h"

using vessa::engine::MethodCall;
using vessa::engine::MethodResult;
using vessa::engine::Value;

namespace {

class WindowManagerPlugin {
 public:
  WindowManagerPlugin(vessa::engine::BinaryMessenger& messenger, GtkWindow* window)
      : channel_(messenger, "vessa.window_manager"), window_(window) {
    g_object_add_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
    channel_.setMethodCallHandler(
        [this](const MethodCall& call, MethodResult result) { handle(call, std::move(result)); });
  }

  ~WindowManagerPlugin() {
    if (window_ != nullptr) g_object_remove_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
  }

  WindowManagerPlugin(const WindowManagerPlugin&) = delete;
  WindowManagerPlugin& operator=(const WindowManagerPlugin&) = delete;

 private:
  void handle(const MethodCall& call, MethodResult result) {
    const std::string& method = call.method;
    if (method == "isVisible") {
      result.success(Value(window_ != nullptr && gtk_widget_get_mapped(GTK_WIDGET(window_))));
    } else if (method == "hide") {
      if (window_ != nullptr) gtk_widget_hide(GTK_WIDGET(window_));
      result.success();
    } else if (method == "show") {
      if (window_ != nullptr) gtk_window_present(window_);
      result.success();
    } else {
      result.notImplemented();
    }
  }

  vessa::engine::MethodChannel channel_;
  GtkWindow* window_;
};

}  // namespace

void window_manager_plugin_register_with_registrar(vessa::engine::PluginRegistrar& registrar, GtkWindow* window) {
  auto* plugin = new WindowManagerPlugin(registrar.messenger(), window);
  registrar.addDestroyCallback([plugin] { delete plugin; });
}
