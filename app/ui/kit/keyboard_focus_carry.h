#pragma once

namespace Gtk {
class Widget;
class Window;
}  // namespace Gtk

namespace vessa::ui {

// A view that swaps its content in place keeps a keyboard user's place:
// GTK drops the window's focus with the widget that held it. Taken before
// the old content goes; `into` gives the new content the focus when the old
// content held it and nothing else took it since.
class KeyboardFocusCarry {
 public:
  explicit KeyboardFocusCarry(Gtk::Widget& holder);
  // `next` itself when it takes the focus, else its first widget that does.
  void into(Gtk::Widget& next);

 private:
  Gtk::Window* window_ = nullptr;
};

}  // namespace vessa::ui
