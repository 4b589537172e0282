#pragma once

#include <gtkmm/bin.h>

#include <utility>

#include "theme/cam16.h"

namespace vessa::ui {

// One child shown at least as wide as it must be, inside the width it is
// given, and moved sideways: by horizontal wheel and touchpad motion, by
// Shift with the wheel, and by dragging the thin bar drawn along its foot
// while the pointer is over a child wider than the view. Vertical motion is
// left to the scrollers around it. Made for the many code blocks and tables
// of a long chat: a scrolled window reads its scrollbars' style properties
// through the whole widget path each time one is made.
class SidewaysScroller : public Gtk::Bin {
 public:
  explicit SidewaysScroller(Argb barColor = 0x59000000);

  double offset() const { return offset_; }
  double maxOffset() const;
  // The child's width and the width shown of it.
  int contentWidth() const { return contentWidth_; }
  int viewWidth() const { return get_allocated_width(); }
  void setOffset(double offset);
  void setBarColor(Argb color);

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_width_for_height_vfunc(int height, int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;
  void on_size_allocate(Gtk::Allocation& allocation) override;
  void on_realize() override;
  void on_unrealize() override;
  void on_map() override;
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  bool on_scroll_event(GdkEventScroll* event) override;
  bool on_button_press_event(GdkEventButton* event) override;
  bool on_button_release_event(GdkEventButton* event) override;
  bool on_motion_notify_event(GdkEventMotion* event) override;
  bool on_enter_notify_event(GdkEventCrossing* event) override;
  bool on_leave_notify_event(GdkEventCrossing* event) override;

 private:
  int childWidthFor(int width) const;
  void placeChild();
  // The bar's left edge and length along the view.
  std::pair<double, double> bar() const;

  Argb barColor_;
  Glib::RefPtr<Gdk::Window> window_;
  // Takes presses along the foot, over the child's own window.
  Glib::RefPtr<Gdk::Window> barWindow_;
  double offset_ = 0;
  int contentWidth_ = 0;
  bool hovered_ = false;
  // While the bar is dragged: where the press was, and the offset then.
  bool dragging_ = false;
  double dragX_ = 0;
  double dragOffset_ = 0;
};

}  // namespace vessa::ui
