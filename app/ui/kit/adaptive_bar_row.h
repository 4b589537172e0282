#pragma once

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include <memory>
#include <string>
#include <vector>

#include "domain/kit/operation_bar_layout.h"
#include "state/kit/kit_paint.h"
#include "ui/kit/plain_flow_box.h"

namespace vessa::ui {

// A title with actions: one row while the title fits beside the actions in
// `maxLines`, else the title centred over the actions in a centred wrap. The
// actions' width is estimated from what they are, not measured, so the shape
// does not flip with their own layout.
class AdaptiveBarRow : public Gtk::Box {
 public:
  // `actions` are managed.
  AdaptiveBarRow(std::string title, std::vector<Gtk::Widget*> actions, KitTextStyle style, int maxLines = 1);
  ~AdaptiveBarRow() override;

  BarRowShape shape() const { return shape_; }

 protected:
  void on_size_allocate(Gtk::Allocation& allocation) override;

 private:
  BarRowShape shapeFor(double width) const;
  void arrange(BarRowShape shape);

  KitTextStyle style_;
  int maxLines_;
  std::vector<Gtk::Widget*> actions_;
  Gtk::Label title_;
  PlainFlowBox actionBox_;
  BarRowShape shape_ = BarRowShape::row;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vessa::ui
