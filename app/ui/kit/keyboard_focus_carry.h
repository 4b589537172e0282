#pragma once

#include <gdk/gdk.h>
#include <gtkmm/enums.h>

#include <optional>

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

// Where the keyboard was before a modal view took it, to give it back when
// the view goes; forgotten when that widget goes first.
class RememberedFocus {
 public:
  RememberedFocus() = default;
  ~RememberedFocus();
  RememberedFocus(const RememberedFocus&) = delete;
  RememberedFocus& operator=(const RememberedFocus&) = delete;

  // The focus of `inside`'s window now.
  void remember(Gtk::Widget& inside);
  void forget();
  Gtk::Widget* widget() const { return widget_; }
  // Gives the focus back to the remembered widget while it is in the same
  // window as `inside` and can take it; forgets it either way.
  void restore(Gtk::Widget& inside);

 private:
  Gtk::Widget* widget_ = nullptr;
};

// Tab within a modal view: the focus moves on inside `scope`, and leaving
// it at one end starts again at the other, so it never reaches what lies
// behind the view.
void cycleFocusWithin(Gtk::Widget& scope, Gtk::DirectionType direction);
// Tab's direction for a Tab key (Shift+Tab backward), none for other keys.
std::optional<Gtk::DirectionType> tabDirectionOf(const GdkEventKey& event);

}  // namespace vessa::ui
