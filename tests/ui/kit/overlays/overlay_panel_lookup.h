#pragma once

#include <gtkmm/container.h>
#include <gtkmm/label.h>

#include <string>
#include <vector>

#include "ui/kit/action_button.h"
#include "ui/kit/overlays/unified_overlay.h"

namespace vessa::test {

// The action button labelled `label` in the overlay's top route; null when
// none is open or it has no such action.
inline ui::AppActionButton* overlayAction(ui::UnifiedOverlay& overlay, const std::string& label) {
  std::vector<Gtk::Widget*> pending{overlay.topPanel()};
  while (!pending.empty()) {
    auto* widget = pending.back();
    pending.pop_back();
    if (!widget) continue;
    if (auto* button = dynamic_cast<ui::AppActionButton*>(widget); button && button->paintState().label == label) {
      return button;
    }
    if (auto* container = dynamic_cast<Gtk::Container*>(widget)) {
      for (auto* child : container->get_children()) pending.push_back(child);
    }
  }
  return nullptr;
}

// Whether a label below `widget` reads `text`.
inline bool showsLabel(Gtk::Widget* widget, const std::string& text) {
  if (auto* label = dynamic_cast<Gtk::Label*>(widget); label && label->get_text() == text) return true;
  if (auto* container = dynamic_cast<Gtk::Container*>(widget)) {
    for (auto* child : container->get_children()) {
      if (showsLabel(child, text)) return true;
    }
  }
  return false;
}

}  // namespace vessa::test
