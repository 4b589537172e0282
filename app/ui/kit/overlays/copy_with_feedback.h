#pragma once

#include <string_view>

namespace Gtk {
class Widget;
}  // namespace Gtk

namespace vessa::ui {

// Puts `text` on the clipboard and confirms it with the copied bar of the
// window's overlay above `from` ("Copied", a short preview). Outside any
// overlay only the clipboard changes.
void copyWithFeedback(Gtk::Widget& from, std::string_view text, std::string_view label);

}  // namespace vessa::ui
