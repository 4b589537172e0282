#pragma once

namespace Gtk {
class Container;
class Widget;
}  // namespace Gtk

namespace vessa::ui {

// Takes `child` out of `parent` for good. gtkmm hands a managed child back
// to the caller when it leaves its container instead of freeing it, so a
// plain remove leaves it, and everything under it, alive; this frees it. A
// child that was never managed stays its owner's.
void releaseChild(Gtk::Container& parent, Gtk::Widget& child);

}  // namespace vessa::ui
