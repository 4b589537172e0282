#pragma once

#include <gdk/gdk.h>

namespace Gtk {
class Widget;
class Window;
}  // namespace Gtk

namespace vessa::ui {

// A widget that, while it has the keyboard focus, takes every key for
// itself: the window's own shortcuts and accelerators must not see them.
void setCapturesKeys(Gtk::Widget& widget, bool captures);
bool capturesKeys(const Gtk::Widget* widget);

// For the window's first look at an event: a key for a focused widget that
// captures keys goes straight to it (and its ancestors), and true says the
// window's key handlers are to be skipped.
bool deliverCapturedKey(Gtk::Window& window, GdkEvent* event);

}  // namespace vessa::ui
