// The desktop presence channel: the application library decides what closing
// the window means (the program may keep running without it), and may hide,
// show, query the window or end the program.

#include <memory>
#include <string_view>
#include <utility>

#include "engine/messenger.h"
#include "engine/method_channel.h"
#include "my_application_private.h"

using vessa::engine::MethodCall;
using vessa::engine::MethodResponse;
using vessa::engine::MethodResult;
using vessa::engine::Value;

namespace {

constexpr char presenceChannelName[] = "vessa.desktop/presence";

bool window_is_visible(MyApplication* self) {
  return self->window != nullptr && gtk_widget_get_mapped(GTK_WIDGET(self->window));
}

void hide_window(MyApplication* self) {
  if (self->window != nullptr) gtk_widget_hide(GTK_WIDGET(self->window));
}

void presence_method_call_cb(MyApplication* self, const MethodCall& call, MethodResult result) {
  const std::string& method = call.method;
  if (method == "hideWindow") {
    hide_window(self);
    result.success();
  } else if (method == "presentWindow") {
    if (self->window != nullptr) gtk_window_present(self->window);
    result.success();
  } else if (method == "isWindowVisible") {
    result.success(Value(window_is_visible(self)));
  } else if (method == "quitApp") {
    // Answered first: the reply is on its way before the main loop ends.
    result.success();
    g_application_quit(G_APPLICATION(self));
  } else {
    result.notImplemented();
  }
}

// Anything but a string answer (no handler yet, an error) hides the window:
// the user asked for it to go away.
void close_request_cb(MyApplication* self, const MethodResponse& response) {
  std::string_view decision = "hide";
  if (response.isSuccess()) {
    if (const auto* answer = response.value().getIf<std::string>()) decision = *answer;
  }
  if (decision == "quit") {
    g_application_quit(G_APPLICATION(self));
  } else if (decision != "defer") {
    hide_window(self);
  }
}

void notify_window_visibility(MyApplication* self) {
  if (self->presence_channel == nullptr || self->window == nullptr) return;
  self->presence_channel->invokeMethod("windowVisibilityChanged", Value(window_is_visible(self)));
}

}  // namespace

void create_presence_channel(MyApplication* self) {
  delete self->presence_channel;
  self->presence_channel = new vessa::engine::MethodChannel(self->engine->platformMessenger(), presenceChannelName);
  // The channel lives inside the application object, so the handler cannot outlive it.
  self->presence_channel->setMethodCallHandler(
      [self](const MethodCall& call, MethodResult result) { presence_method_call_cb(self, call, std::move(result)); });
}

gboolean window_delete_event_cb(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto* self = MY_APPLICATION(data);
  if (self->presence_channel == nullptr) {
    gtk_widget_hide(widget);
    return TRUE;
  }
  // No time limit: the window stays as it is until the library decides. The
  // engine drops the callback unanswered once it has closed.
  std::shared_ptr<MyApplication> held(MY_APPLICATION(g_object_ref(self)), g_object_unref);
  self->presence_channel->invokeMethod("closeRequested", Value(),
                                       [held](MethodResponse response) { close_request_cb(held.get(), response); });
  // Refused always: closing never destroys the window.
  return TRUE;
}

void window_visibility_cb(GtkWidget*, gpointer data) { notify_window_visibility(MY_APPLICATION(data)); }
