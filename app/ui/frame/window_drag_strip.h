#pragma once

#include <gtkmm/gesturedrag.h>
#include <gtkmm/widget.h>

#include <functional>

namespace vessa::ui {

// Lets the user move the window by the top edge of `area`: a drag that
// starts in the 28 high strip from 78 to the right edge moves the window
// (the window manager takes over). It never takes a press for itself, so
// what lies under the strip still gets its clicks.
class WindowDragStrip {
 public:
  static constexpr double left = 78;
  static constexpr double height = 28;

  // `startDragging` gets the button, the root position and the time of the
  // press; by default it asks the window manager to move `area`'s window.
  using StartDragging = std::function<void(int button, int rootX, int rootY, guint32 time)>;
  explicit WindowDragStrip(Gtk::Widget& area, StartDragging startDragging = {});
  ~WindowDragStrip();
  WindowDragStrip(const WindowDragStrip&) = delete;
  WindowDragStrip& operator=(const WindowDragStrip&) = delete;

  // Whether a press at (x, y) in the area's coordinates starts on the strip.
  bool covers(double x, double y) const;

 private:
  Gtk::Widget& area_;
  Glib::RefPtr<Gtk::GestureDrag> drag_;
  StartDragging startDragging_;
  bool started_ = false;
};

}  // namespace vessa::ui
