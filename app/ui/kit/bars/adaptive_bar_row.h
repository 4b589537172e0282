#pragma once

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/memory/weak_ref.h"
#include "domain/kit/bars/operation_bar_layout.h"
#include "state/kit/kit_paint.h"
#include "ui/kit/plain_flow_box.h"

namespace vessa::ui {

class HorizontalPointerScroll;

// A title with actions: one row while the title fits beside the actions in
// `maxLines`, else the title centred over the actions in a centred wrap. The
// actions' width is estimated from what they are, not measured, so the shape
// does not flip with their own layout.
class AdaptiveBarRow : public Gtk::Box {
 public:
  // `actions` are managed.
  AdaptiveBarRow(std::string title, std::vector<Gtk::Widget*> actions, KitTextStyle style, int maxLines = 1);
  // Always one row: the title on one line in a strip the pointer scrolls,
  // taking the free width, or held to `titleMaxWidth` (and left out when
  // nothing is left for it) with the free width after it.
  struct SingleLineScroll {
    std::optional<double> titleMaxWidth;
  };
  AdaptiveBarRow(std::string title, std::vector<Gtk::Widget*> actions, KitTextStyle style, SingleLineScroll scroll);
  ~AdaptiveBarRow() override;

  // Words after the title, two spaces on, in their own style (a status);
  // empty takes them away.
  void setTitleTrailer(const std::string& trailer, const KitTextStyle& style, Argb color);

  // The title's one-line strip; none unless the row scrolls its title.
  HorizontalPointerScroll* titleStrip() const { return titleStrip_; }

  BarRowShape shape() const { return shape_; }

 protected:
  void on_size_allocate(Gtk::Allocation& allocation) override;

 private:
  double actionsWidth() const;
  BarRowShape shapeFor(double width) const;
  void arrange(BarRowShape shape);
  void holdTitleWidth(double width);

  KitTextStyle style_;
  int maxLines_;
  std::vector<Gtk::Widget*> actions_;
  // Moves the actions into the row or the wrap.
  void holdActionsIn(Gtk::Container& holder);

  Gtk::Label title_;
  std::string titleText_;
  // On one row the actions stand in a plain box: a flow box held to a line
  // of all its children hands them widths far past its own.
  Gtk::Box actionRow_;
  PlainFlowBox actionBox_;
  BarRowShape shape_ = BarRowShape::row;
  HorizontalPointerScroll* titleStrip_ = nullptr;
  std::optional<double> titleMaxWidth_;
  WeakRefFactory<AdaptiveBarRow> weak_{this};
};

}  // namespace vessa::ui
