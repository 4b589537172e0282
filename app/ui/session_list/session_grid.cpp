#include "ui/session_list/session_grid.h"

#include "ui/kit/virtual_list.h"

namespace vessa::ui {

SessionGrid::SessionGrid(FrameContext& context) : Gtk::Box(Gtk::ORIENTATION_VERTICAL), context_(context) {
  VirtualList::Rows rows;
  rows.build = [this](int index) -> Gtk::Widget* {
    if (index < 0 || index >= static_cast<int>(rows_.size())) return nullptr;
    return rows_[static_cast<std::size_t>(index)].build();
  };
  rows.keyForIndex = [this](int index) -> std::optional<std::string> {
    if (index < 0 || index >= static_cast<int>(rows_.size())) return std::nullopt;
    return rows_[static_cast<std::size_t>(index)].key;
  };
  rows.indexForKey = [this](const std::string& key) -> std::optional<int> {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      if (rows_[i].key == key) return static_cast<int>(i);
    }
    return std::nullopt;
  };
  list_ = std::make_unique<VirtualList>(std::move(rows), VirtualList::Options{.reversed = true, .padding = 12});
  pack_start(*list_, Gtk::PACK_EXPAND_WIDGET);
}

SessionGrid::~SessionGrid() = default;

void SessionGrid::setRows(std::vector<SessionListRow> rows, std::optional<std::string>) {
  rows_ = std::move(rows);
  list_->setItemCount(static_cast<int>(rows_.size()));
}

}  // namespace vessa::ui
