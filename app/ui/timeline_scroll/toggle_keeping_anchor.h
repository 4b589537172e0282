#pragma once

#include <functional>

namespace Gtk {
class Widget;
}  // namespace Gtk

namespace vessa::ui {

// Runs `toggle` and keeps `element` where it was on screen: when it sits in
// a vertical scrolled window, the window scrolls by however far the element
// moved once the next frame is laid out (clamped to the scroll range, and
// only for moves of half a pixel or more). Outside one it only toggles.
// Tiles that open upwards call it so their header stays under the pointer.
void toggleKeepingAnchor(Gtk::Widget& element, const std::function<void()>& toggle);

}  // namespace vessa::ui
