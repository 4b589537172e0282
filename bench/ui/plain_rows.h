#pragma once

// The plain rows the kit's list is measured with: labels of 30 to 119 px,
// the heights varying so that the list measures every row it builds.

#include <gtkmm/label.h>

#include <memory>
#include <optional>
#include <string>

#include "ui/kit/virtual_list.h"

namespace vessa {

inline int plainRowHeight(int index) { return 30 + (index * 37) % 90; }

// `painted` turns true once any row has drawn.
inline std::unique_ptr<ui::VirtualList> makePlainRowList(int count, std::shared_ptr<bool> painted = nullptr) {
  ui::VirtualList::Rows rows;
  rows.build = [painted](int index) -> Gtk::Widget* {
    auto* label = Gtk::make_managed<Gtk::Label>("Session " + std::to_string(index));
    label->set_xalign(0);
    label->set_size_request(-1, plainRowHeight(index));
    if (painted) {
      label->signal_draw().connect(
          [painted](const Cairo::RefPtr<Cairo::Context>&) {
            *painted = true;
            return false;
          },
          false);
    }
    return label;
  };
  rows.keyForIndex = [](int index) -> std::optional<std::string> { return std::to_string(index); };
  rows.indexForKey = [](const std::string& key) -> std::optional<int> { return std::stoi(key); };
  auto list = std::make_unique<ui::VirtualList>(rows, ui::VirtualList::Options{});
  list->setItemCount(count);
  return list;
}

}  // namespace vessa
