/*
 * Flags widgets through data stored on the GObject itself, and sends a key event straight to the
 * focused widget when that one carries the flag.
 */
#include "ui/kit_input/key_capture.h"

#include <gtkmm/window.h>

namespace vessa::ui {
namespace {

constexpr const char* kCapturesKeys = "vessa-captures-keys";

}  // namespace

void setCapturesKeys(Gtk::Widget& widget, bool captures) {
  // Zero becomes a null pointer, so a cleared flag reads the same as one never set.
  g_object_set_data(G_OBJECT(widget.gobj()), kCapturesKeys, GINT_TO_POINTER(captures ? 1 : 0));
}

bool capturesKeys(const Gtk::Widget* widget) {
  if (widget == nullptr) return false;
  return g_object_get_data(G_OBJECT(const_cast<Gtk::Widget*>(widget)->gobj()), kCapturesKeys) != nullptr;
}

bool deliverCapturedKey(Gtk::Window& window, GdkEvent* event) {
  if (event->type != GDK_KEY_PRESS && event->type != GDK_KEY_RELEASE) return false;
  Gtk::Widget* focus = window.get_focus();
  if (!capturesKeys(focus)) return false;
  // What the window's default handler does after its mnemonics and accelerators.
  gtk_window_propagate_key_event(window.gobj(), &event->key);
  // True even if no widget handled the key: the capture alone decides.
  return true;
}

}  // namespace vessa::ui
