#pragma once

#include <glibmm/main.h>
#include <gtkmm/menu.h>

#include <optional>
#include <utility>

#include "core/async/future.h"

namespace vessa::ui {

// Pops `menu` up at `at`, a rectangle in `toplevel`'s window. A menu opened
// by a timer (hover, long press) has no event to grab the pointer with; it
// gets a press of its own. False when the menu could not show (another
// client holding the pointer).
bool popUpMenuAt(Gtk::Menu& menu, Gtk::Widget& toplevel, const Gdk::Rectangle& at);

// A popup menu that answers the item chosen, or none when it closes without
// one. It lives from the popup until it has answered, then deletes itself.
template <class T>
class AnsweredMenu {
 public:
  Gtk::Menu menu;

  Future<std::optional<T>> future() { return answer_.future(); }
  // For an item's activate handler.
  void choose(T value) { chosen_ = std::move(value); }

  void popUp(Gtk::Widget& toplevel, const Gdk::Rectangle& at) {
    // An item is activated after the menu deactivates, so the answer waits
    // for the idle after both.
    menu.signal_deactivate().connect([this] { answerSoon(); });
    menu.attach_to_widget(toplevel);
    menu.show_all();
    if (!popUpMenuAt(menu, toplevel, at)) answerSoon();
  }

 private:
  void answerSoon() {
    if (finishing_) return;
    finishing_ = true;
    Glib::signal_idle().connect_once([this] {
      answer_.complete(chosen_);
      delete this;
    });
  }

  Completer<std::optional<T>> answer_;
  std::optional<T> chosen_;
  bool finishing_ = false;
};

}  // namespace vessa::ui
