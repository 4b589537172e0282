/*
 * A drawing area whose size, picture and tap action come from callbacks. Size requests and
 * painting go straight to the painter, which must supply `height` and `paint`, as they are called
 * unchecked; `naturalWidth` may be left empty. Replacing the painter queues a resize as well as a
 * repaint, since the new one may need another size.
 */
#include "ui/chat_bubbles/painted_line.h"

#include <cmath>

namespace vessa::ui {

PaintedLine::PaintedLine(Painter painter) : painter_(std::move(painter)) {
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
}

void PaintedLine::setPainter(Painter painter) {
  painter_ = std::move(painter);
  queue_resize();
  queue_draw();
}

void PaintedLine::setOnTap(std::function<void(double, double)> onTap) { onTap_ = std::move(onTap); }

Gtk::SizeRequestMode PaintedLine::get_request_mode_vfunc() const { return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH; }

void PaintedLine::get_preferred_width_vfunc(int& minimum, int& natural) const {
  auto wanted = painter_.naturalWidth ? painter_.naturalWidth() : std::nullopt;
  // A wish of 83.2 becomes 84 for minimum and natural alike; with no wish the line asks for 1 px.
  minimum = wanted ? static_cast<int>(std::ceil(*wanted)) : 1;
  natural = wanted ? minimum : 1;
}

void PaintedLine::get_preferred_height_vfunc(int& minimum, int& natural) const {
  int width = 0;
  int ignored = 0;
  get_preferred_width_vfunc(width, ignored);
  // At least 200, or a line that asks for 1 px would have its height measured as if it were that
  // narrow.
  get_preferred_height_for_width_vfunc(std::max(width, 200), minimum, natural);
}

void PaintedLine::get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const {
  minimum = natural = static_cast<int>(std::ceil(painter_.height(width)));
}

bool PaintedLine::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  painter_.paint(cr->cobj(), get_allocated_width());
  return true;
}

bool PaintedLine::on_button_release_event(GdkEventButton* event) {
  if (event->button != 1 || !onTap_) return false;
  onTap_(event->x, event->y);
  return true;
}

}  // namespace vessa::ui
