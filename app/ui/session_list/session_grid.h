#pragma once

#include <gtkmm/box.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/frame/frame_context.h"

namespace vessa::ui {

class VirtualList;

// One row of a session list, built only when it comes into view; its key
// keeps it across rebuilds and grid regrouping.
struct SessionListRow {
  std::string key;
  std::function<Gtk::Widget*()> build;
  // Session rows pack into grid cells; headers, dividers and regions keep
  // the full width.
  bool gridEligible = false;
};

// A session list laid out as one column, or as a grid of cards while the
// list has the whole window (list focus) and room for two or more.
// Reversed: row 0 sits at the bottom.
class SessionGrid : public Gtk::Box {
 public:
  explicit SessionGrid(FrameContext& context);
  ~SessionGrid() override;

  // Built rows whose key remains are kept. The list keeps the anchor row
  // (none: the newest) in place.
  void setRows(std::vector<SessionListRow> rows, std::optional<std::string> anchorKey);
  VirtualList& list() { return *list_; }
  int columns() const { return columns_; }

 private:
  FrameContext& context_;
  std::vector<SessionListRow> rows_;
  std::unique_ptr<VirtualList> list_;
  int columns_ = 1;
};

}  // namespace vessa::ui
