#pragma once

#include <gtkmm/box.h>
#include <gtkmm/grid.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/providers/provider_container.h"
#include "domain/session_list/session_list_grid.h"
#include "ui/kit/frame_context.h"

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

// One grid row: `columns` cells of equal width, 12 px apart, all as tall as
// the tallest; cells past the children stay empty.
class SessionGridRow : public Gtk::Grid {
 public:
  SessionGridRow(int columns, const std::vector<Gtk::Widget*>& children);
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
  int columns() const { return metrics_.columns; }
  SessionGridMetrics metrics() const { return metrics_; }
  // The list item that holds the row with this key.
  std::optional<int> itemIndexOf(const std::string& rowKey) const;
  // Below 1 while the list fades in after a change of column count.
  double fadeOpacity() const { return fadeOpacity_; }

  // Whether `widget` sits in a grid of more than one column; cards cap
  // their titles shorter there.
  static bool isGrid(const Gtk::Widget& widget);

 protected:
  void on_size_allocate(Gtk::Allocation& allocation) override;

 private:
  void applyMetrics(SessionGridMetrics metrics);
  void regroup();
  void centreAnchor();
  void startFade();
  Gtk::Widget* buildItem(int index);

  FrameContext& context_;
  std::vector<SessionListRow> rows_;
  std::optional<std::string> anchorKey_;
  // One group per list item; without a grid each row is its own.
  std::vector<std::vector<int>> groups_;
  std::vector<std::string> itemKeys_;
  std::unordered_map<std::string, int> itemByKey_;
  std::unordered_map<std::string, int> itemByRowKey_;
  std::unique_ptr<VirtualList> list_;
  SessionGridMetrics metrics_;
  bool listFocus_ = false;
  double width_ = 0;
  ProviderSubscription preferences_;
  double fadeOpacity_ = 1;
  std::int64_t fadeStartUs_ = -1;
  guint fadeTick_ = 0;
};

}  // namespace vessa::ui
