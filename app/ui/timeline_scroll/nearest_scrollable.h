#pragma once

#include <glibmm/refptr.h>

namespace Gtk {
class Adjustment;
class Widget;
}  // namespace Gtk

namespace vessa::ui {

// The vertical adjustment of the nearest scrollable around `widget`, not
// counting `widget` itself: a scrolled window that scrolls vertically, or a
// `VirtualList`, whose adjustment runs top-down as a scrolled window's does
// (reversed lists included) and takes a change as the reader's scroll.
// None outside any.
Glib::RefPtr<Gtk::Adjustment> nearestVerticalScroll(const Gtk::Widget& widget);

}  // namespace vessa::ui
