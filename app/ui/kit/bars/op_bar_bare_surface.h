#pragma once

#include <gtkmm/eventbox.h>

#include <functional>
#include <optional>

#include "theme/cam16.h"

namespace vessa::ui {

// The round surface behind a bare control on the operation bar: a 36 circle
// in the active colour, else in the hover colour while the pointer is over a
// tappable one. A tap anywhere on it (or Return and Space with the focus)
// runs `onTap`; without one it neither hovers nor takes the focus.
class OpBarBareSurface : public Gtk::EventBox {
 public:
  // `child` is managed.
  OpBarBareSurface(Gtk::Widget& child, Argb hoverColor, std::optional<Argb> activeColor = std::nullopt,
                   std::function<void()> onTap = {});

  void setActiveColor(std::optional<Argb> activeColor);
  bool hovered() const { return hovered_; }
  // The circle's colour now; none when nothing is drawn behind the child.
  std::optional<Argb> surfaceColor() const;

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  bool on_enter_notify_event(GdkEventCrossing* event) override;
  bool on_leave_notify_event(GdkEventCrossing* event) override;
  bool on_button_press_event(GdkEventButton* event) override;
  bool on_button_release_event(GdkEventButton* event) override;
  bool on_key_press_event(GdkEventKey* event) override;

 private:
  Argb hoverColor_;
  std::optional<Argb> activeColor_;
  std::function<void()> onTap_;
  bool hovered_ = false;
  bool pressed_ = false;
};

}  // namespace vessa::ui
