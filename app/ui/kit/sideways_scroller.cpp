/*
 * Shows one child through a window as wide as the view and slides it sideways by a clamped offset.
 * Wheel, press and drag handlers end in setOffset, which moves the child through placeChild and
 * asks for a redraw; a new allocation clamps the offset again. Realizing makes two windows: one
 * that clips the child, and an input-only band over its foot for presses on the bar. The bar is
 * painted after the child, from the same geometry in bar() that the press and drag handlers use.
 */
#include "ui/kit/sideways_scroller.h"

#include <algorithm>
#include <cmath>

#include "ui/kit/gdk_owned.h"

namespace vessa::ui {
namespace {

// The bar along the foot: its band takes presses, the bar is drawn within.
constexpr int kBandHeight = 10;
constexpr double kBarThickness = 4;
constexpr double kBarInset = 3;
// A floor for very wide children, so the bar stays large enough to grab; bar() still caps it at
// the view's width.
constexpr double kMinBarLength = 24;

// Splits a colour laid out as 0xAARRGGBB into the 0 to 1 channels cairo takes: 0x59000000 is black
// at 89/255, about 0.35 opaque.
void setSource(const Cairo::RefPtr<Cairo::Context>& cr, Argb color) {
  cr->set_source_rgba(((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0, (color & 0xFF) / 255.0,
                      ((color >> 24) & 0xFF) / 255.0);
}

constexpr int pointerEvents = GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK;

}  // namespace

SidewaysScroller::SidewaysScroller(Argb barColor) : barColor_(barColor) {
  set_has_window(true);
  add_events(Gdk::SCROLL_MASK | Gdk::SMOOTH_SCROLL_MASK | Gdk::ENTER_NOTIFY_MASK | Gdk::LEAVE_NOTIFY_MASK);
}

// Zero when the child fits, which the handlers read as nothing to scroll. A child 900 wide in a
// view of 300 gives 600.
double SidewaysScroller::maxOffset() const {
  return std::max(0, contentWidth_ - get_allocated_width());
}

void SidewaysScroller::setOffset(double offset) {
  offset = std::clamp(offset, 0.0, maxOffset());
  // At an end, further motion stops here and costs neither a child allocation nor a redraw.
  if (offset == offset_) return;
  offset_ = offset;
  placeChild();
  queue_draw();
}

void SidewaysScroller::setBarColor(Argb color) {
  barColor_ = color;
  queue_draw();
}

Gtk::SizeRequestMode SidewaysScroller::get_request_mode_vfunc() const { return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH; }

void SidewaysScroller::get_preferred_width_vfunc(int& minimum, int& natural) const {
  // Any width: what does not fit is scrolled to.
  minimum = natural = 0;
}

void SidewaysScroller::get_preferred_width_for_height_vfunc(int, int& minimum, int& natural) const {
  get_preferred_width_vfunc(minimum, natural);
}

void SidewaysScroller::get_preferred_height_vfunc(int& minimum, int& natural) const {
  minimum = natural = 0;
  const auto* child = get_child();
  if (child && child->get_visible()) child->get_preferred_height(minimum, natural);
}

void SidewaysScroller::get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const {
  minimum = natural = 0;
  const auto* child = get_child();
  // Measured at the width the child will really get, not the view's, or wrapped text would ask for
  // too much height.
  if (child && child->get_visible()) child->get_preferred_height_for_width(childWidthFor(width), minimum, natural);
}

int SidewaysScroller::childWidthFor(int width) const {
  const auto* child = get_child();
  if (!child || !child->get_visible()) return width;
  int minimum = 0, natural = 0;
  child->get_preferred_width(minimum, natural);
  // The natural width is ignored: text wraps down to its minimum before scrolling starts. In a
  // view of 300, a minimum of 200 gives 300 and one of 900 gives 900.
  return std::max(width, minimum);
}

void SidewaysScroller::on_size_allocate(Gtk::Allocation& allocation) {
  set_allocation(allocation);
  // The order matters: maxOffset() reads both the allocation and contentWidth_, so both are set
  // before the clamp. A view widened from 300 to 500 over a child of 900 pulls an offset of 600
  // back to 400.
  contentWidth_ = childWidthFor(allocation.get_width());
  offset_ = std::clamp(offset_, 0.0, maxOffset());
  if (window_) {
    window_->move_resize(allocation.get_x(), allocation.get_y(), allocation.get_width(), allocation.get_height());
  }
  placeChild();
}

void SidewaysScroller::placeChild() {
  auto* child = get_child();
  if (child && child->get_visible()) {
    // In this window's coordinates, which clip what lies beyond the view.
    child->size_allocate(Gtk::Allocation(-static_cast<int>(std::lround(offset_)), 0, contentWidth_,
                                         get_allocated_height()));
  }
  if (!barWindow_) return;
  const int band = std::min(kBandHeight, get_allocated_height());
  barWindow_->move_resize(0, get_allocated_height() - band, std::max(1, get_allocated_width()), std::max(1, band));
  // While the child fits, the band is hidden so that presses along the foot reach the child.
  if (maxOffset() > 0) {
    barWindow_->show();
    // Above the child's own window, which covers the whole view.
    barWindow_->raise();
  } else {
    barWindow_->hide();
  }
}

void SidewaysScroller::on_realize() {
  set_realized();
  const auto allocation = get_allocation();
  GdkWindowAttr attributes{};
  attributes.x = allocation.get_x();
  attributes.y = allocation.get_y();
  attributes.width = allocation.get_width();
  attributes.height = allocation.get_height();
  attributes.window_type = GDK_WINDOW_CHILD;
  attributes.wclass = GDK_INPUT_OUTPUT;
  attributes.visual = gtk_widget_get_visual(GTK_WIDGET(gobj()));
  attributes.event_mask = get_events();
  window_ = Gdk::Window::create(get_parent_window(), &attributes, GDK_WA_X | GDK_WA_Y | GDK_WA_VISUAL);
  set_window(window_);
  register_window(window_);

  GdkWindowAttr band{};
  band.width = std::max(1, allocation.get_width());
  band.height = kBandHeight;
  band.window_type = GDK_WINDOW_CHILD;
  // Input only: the band has no pixels, and on_draw paints the bar. It is left hidden and at no
  // set place until placeChild() runs.
  band.wclass = GDK_INPUT_ONLY;
  // Scroll and crossing events are kept in the mask, so the wheel works over the band too.
  band.event_mask = get_events() | pointerEvents;
  barWindow_ = Gdk::Window::create(window_, &band, 0);
  register_window(barWindow_);
}

void SidewaysScroller::on_unrealize() {
  if (barWindow_) {
    unregister_window(barWindow_);
    // Destroying a window drops the reference its maker holds, which is ours;
    // the wrapper lets go of its own first.
    const GdkChildWindowPtr band(barWindow_->gobj_copy());
    barWindow_.reset();
  }
  // The release or leave that would end these may not arrive once the windows are gone.
  dragging_ = false;
  hovered_ = false;
  // The widget holds a reference of its own until the base destroys it.
  window_.reset();
  Gtk::Bin::on_unrealize();
}

void SidewaysScroller::on_map() {
  Gtk::Bin::on_map();
  // The child's window is made as it maps: the band goes over it now.
  placeChild();
}

std::pair<double, double> SidewaysScroller::bar() const {
  const double view = get_allocated_width();
  // The bar is to the view as the view is to the child: 300 of 900 gives 100. With an offset of
  // 300 out of 600, its left edge is at (300 - 100) * 300 / 600 = 100. The inner max avoids
  // dividing by zero before the first allocation.
  const double length = std::min(view, std::max(kMinBarLength, view * view / std::max(1, contentWidth_)));
  const double max = maxOffset();
  const double left = max > 0 ? (view - length) * offset_ / max : 0;
  return {left, length};
}

bool SidewaysScroller::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  Gtk::Bin::on_draw(cr);
  if (maxOffset() <= 0 || !(hovered_ || dragging_) || !gtk_cairo_should_draw_window(cr->cobj(), window_->gobj())) {
    return false;
  }
  const auto [left, length] = bar();
  const double y = get_allocated_height() - kBarInset - kBarThickness;
  const double radius = kBarThickness / 2;
  cr->save();
  setSource(cr, barColor_);
  // Two half circles make a bar with round ends: cairo joins the arcs along the top, and
  // close_path joins them along the bottom.
  cr->begin_new_sub_path();
  cr->arc(left + radius, y + radius, radius, M_PI / 2, 3 * M_PI / 2);
  cr->arc(left + length - radius, y + radius, radius, -M_PI / 2, M_PI / 2);
  cr->close_path();
  cr->fill();
  cr->restore();
  return false;
}

bool SidewaysScroller::on_scroll_event(GdkEventScroll* event) {
  double dx = 0;
  const bool shift = (event->state & GDK_SHIFT_MASK) != 0;
  switch (event->direction) {
    case GDK_SCROLL_SMOOTH:
      // Sideways motion wins when an event carries both; Shift turns purely vertical motion
      // sideways.
      dx = event->delta_x != 0 ? event->delta_x : (shift ? event->delta_y : 0);
      break;
    case GDK_SCROLL_LEFT:
      dx = -1;
      break;
    case GDK_SCROLL_RIGHT:
      dx = 1;
      break;
    case GDK_SCROLL_UP:
      dx = shift ? -1 : 0;
      break;
    case GDK_SCROLL_DOWN:
      dx = shift ? 1 : 0;
      break;
  }
  // Up and down belong to the list around; so does everything while nothing
  // is hidden to the sides.
  if (dx == 0 || maxOffset() <= 0) return false;
  // The step a scrolled window takes for one wheel notch.
  setOffset(offset_ + dx * std::pow(static_cast<double>(get_allocated_width()), 2.0 / 3.0));
  // Taken even at an end, so a sideways swipe there does not pass to the scrollers around.
  return true;
}

bool SidewaysScroller::on_button_press_event(GdkEventButton* event) {
  if (event->window != barWindow_->gobj() || event->button != GDK_BUTTON_PRIMARY || maxOffset() <= 0) return false;
  auto [left, length] = bar();
  if (event->x < left || event->x > left + length) {
    // A press beside the bar brings the bar's middle under it.
    const double view = get_allocated_width();
    // With a view of 300, a child of 900 and a bar of 100, a press at 150 gives (150 - 50) / 200 *
    // 600 = 300. Presses near the edges fall outside the range and are clamped by setOffset.
    setOffset((event->x - length / 2) / std::max(1.0, view - length) * maxOffset());
  }
  dragging_ = true;
  dragX_ = event->x;
  // Read after the jump above, so the drag goes on from where the bar now is.
  dragOffset_ = offset_;
  queue_draw();
  return true;
}

bool SidewaysScroller::on_motion_notify_event(GdkEventMotion* event) {
  if (!dragging_) return false;
  const auto [left, length] = bar();
  const double track = std::max(1.0, get_allocated_width() - length);
  // Worked out from the press rather than from the last event, so overshoot past an end is not
  // lost and the bar meets the pointer again on the way back. With the numbers above, 10 pixels of
  // pointer move the child 30.
  setOffset(dragOffset_ + (event->x - dragX_) * maxOffset() / track);
  return true;
}

bool SidewaysScroller::on_button_release_event(GdkEventButton* event) {
  if (!dragging_ || event->button != GDK_BUTTON_PRIMARY) return false;
  dragging_ = false;
  // If the pointer left during the drag, dragging_ alone kept the bar visible; this redraw takes
  // it away.
  queue_draw();
  return true;
}

bool SidewaysScroller::on_enter_notify_event(GdkEventCrossing*) {
  if (!hovered_) {
    // Noted even when nothing scrolls, so the bar can show if the child later outgrows the view
    // under a resting pointer.
    hovered_ = true;
    if (maxOffset() > 0) queue_draw();
  }
  return false;
}

bool SidewaysScroller::on_leave_notify_event(GdkEventCrossing* event) {
  // Into the child's window or the band is still inside.
  if (event->detail == GDK_NOTIFY_INFERIOR || event->window != window_->gobj()) return false;
  if (hovered_) {
    hovered_ = false;
    if (maxOffset() > 0) queue_draw();
  }
  return false;
}

}  // namespace vessa::ui
