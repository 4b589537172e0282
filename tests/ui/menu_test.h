#pragma once

#include <gtkmm/label.h>
#include <gtkmm/menu.h>
#include <gtkmm/menuitem.h>

#include <chrono>
#include <string>
#include <vector>

#include "ui/gtk_test.h"

namespace vessa::test {

// Window tests of views that pop menus up.
class MenuTest : public GtkTest {
 protected:
  // A menu mapped over any window, waited for up to `limit`; none when no
  // menu showed.
  Gtk::Menu* shownMenu(std::chrono::milliseconds limit = std::chrono::seconds(3)) {
    Gtk::Menu* found = nullptr;
    pumpUntil(
        [&] {
          for (auto* toplevel : Gtk::Window::list_toplevels()) {
            if (!toplevel->get_mapped()) continue;
            if (auto* menu = findWidget<Gtk::Menu>(*toplevel)) found = menu;
          }
          return found != nullptr;
        },
        limit);
    return found;
  }
  static std::vector<std::string> labelsOf(Gtk::Menu& menu) {
    std::vector<std::string> labels;
    for (auto* child : menu.get_children()) {
      if (auto* label = findWidget<Gtk::Label>(*child)) labels.push_back(label->get_text());
    }
    return labels;
  }
  static Gtk::MenuItem* itemLabelled(Gtk::Menu& menu, const std::string& text) {
    for (auto* child : menu.get_children()) {
      auto* label = findWidget<Gtk::Label>(*child);
      if (label && label->get_text() == text) return dynamic_cast<Gtk::MenuItem*>(child);
    }
    return nullptr;
  }
};

}  // namespace vessa::test
