#pragma once

#include <gtkmm/bin.h>
#include <gtkmm/box.h>
#include <gtkmm/scrolledwindow.h>

#include <functional>
#include <vector>

#include "ui/kit/virtual_list.h"

namespace vessa::ui {

// One child, at most `maxWidth` wide and centred in the width it is given,
// with `padding` kept clear on either side. Its height follows the child's
// height at the width the child gets, also when asked without a width (as
// a scroll view's viewport asks): then for the width it was last given, so
// wrapped text is never cut after the first layout.
class WidthClamp : public Gtk::Bin {
 public:
  WidthClamp(int maxWidth, int padding);
  ~WidthClamp() override;

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;
  void on_size_allocate(Gtk::Allocation& allocation) override;

 private:
  int childWidthFor(int width) const;

  int maxWidth_;
  int padding_;
  int laidOutWidth_ = 0;
  sigc::connection remeasure_;
};

// `view` (managed) in a clamp as wide as it is given, for content with
// wrapped text in a scroll view that measures it without a width.
Gtk::Widget* heightFollowingWidth(Gtk::Widget& view);

// A scrolling column of the given views with padding around it, centred in
// the width it is given up to a maximum width and, while shorter than the
// view, centred from top to bottom too.
class CenteredList : public Gtk::ScrolledWindow {
 public:
  struct Options {
    int padding = 16;
    int maxWidth = 720;
    int spacing = 12;
  };
  // `children` are managed.
  explicit CenteredList(const std::vector<Gtk::Widget*>& children, Options options);
  explicit CenteredList(const std::vector<Gtk::Widget*>& children) : CenteredList(children, Options{}) {}

  Gtk::Box& column() { return column_; }

 private:
  WidthClamp clamp_;
  Gtk::Box column_;
};

// A scrolling list built from the bottom up: item 0 sits at the bottom and
// the list starts at its end. Only the items in view are built, each
// centred up to the maximum width; `padding` is kept clear all round.
class CenteredReverseList : public VirtualList {
 public:
  struct Options {
    int padding = 16;
    int maxWidth = 720;
  };
  // `itemBuilder` gives a managed view for an index.
  CenteredReverseList(int itemCount, std::function<Gtk::Widget*(int index)> itemBuilder, Options options);
  CenteredReverseList(int itemCount, std::function<Gtk::Widget*(int index)> itemBuilder)
      : CenteredReverseList(itemCount, std::move(itemBuilder), Options{}) {}
};

}  // namespace vessa::ui
