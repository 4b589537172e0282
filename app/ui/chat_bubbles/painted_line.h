#pragma once

#include <gtkmm/drawingarea.h>

#include <functional>
#include <optional>
#include <string>

typedef struct _cairo cairo_t;

namespace vessa::ui {

// One painted line of a chat tile: its painter draws at the origin in the
// allocated width; height follows that width. A tap (primary button) runs
// `onTap` when one is set, so the line is the tile's tap target.
class PaintedLine : public Gtk::DrawingArea {
 public:
  struct Painter {
    std::function<double(double width)> height;
    // The width it asks for; none fills what it gets.
    std::function<std::optional<double>()> naturalWidth;
    std::function<void(cairo_t*, double width)> paint;
  };

  explicit PaintedLine(Painter painter);
  void setPainter(Painter painter);
  void setOnTap(std::function<void(double x, double y)> onTap);
  // Paints itself at `width` onto `cr`, as on screen.
  void paintAt(cairo_t* cr, double width) const { painter_.paint(cr, width); }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;
  bool on_button_release_event(GdkEventButton* event) override;

 private:
  Painter painter_;
  std::function<void(double, double)> onTap_;
};

}  // namespace vessa::ui
