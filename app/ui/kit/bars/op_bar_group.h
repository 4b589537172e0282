#pragma once

#include <gtkmm/box.h>

#include <functional>

#include "domain/kit/bars/operation_bar_layout.h"
#include "theme/app_theme.h"

namespace vessa::ui {

// Operation bar buttons shown as one rounded group: a row along a bottom
// bar, a column on a side rail, 44 across either way.
class OpBarGroup : public Gtk::Box {
 public:
  explicit OpBarGroup(std::function<AppTheme()> theme);

  // Children are managed.
  void append(Gtk::Widget& child);
  OpBarSide side() const { return side_; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void on_hierarchy_changed(Gtk::Widget* previousToplevel) override;
  void on_parent_changed(Gtk::Widget* previousParent) override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;

 private:
  void followSide();

  std::function<AppTheme()> theme_;
  OpBarSide side_ = OpBarSide::bottom;
};

}  // namespace vessa::ui
