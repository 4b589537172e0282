#pragma once

#include <gtkmm/button.h>

#include <functional>

namespace vessa::ui {

// A flat button of a fixed square size that its subclass paints itself,
// with a hover state for the painter and a press action.
class SquarePaintedButton : public Gtk::Button {
 public:
  SquarePaintedButton(double box, std::function<void()> onPress);

 protected:
  double box() const { return box_; }
  bool hovered() const { return hovered_; }

  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  bool on_enter_notify_event(GdkEventCrossing* event) override;
  bool on_leave_notify_event(GdkEventCrossing* event) override;
  void on_clicked() override;

 private:
  double box_;
  std::function<void()> onPress_;
  bool hovered_ = false;
};

}  // namespace vessa::ui
