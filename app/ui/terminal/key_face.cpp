/*
 * Paints the swap icon and follows the primary button on a key face from press to tap or cancel. A
 * set `pressX_` marks a touch under way, and `cancelled_` keeps its outcome until the next press.
 * Each handler returns false, so the widgets around the face receive the same events.
 */
#include "ui/terminal/key_face.h"

#include <gtkmm/widget.h>

#include <cmath>

#include "state/kit/kit_paint.h"

namespace vessa::ui {
namespace {

// Moving this far with the button down is a drag of the strip, not a tap.
constexpr double kDragSlop = 4;

}  // namespace

// All lengths scale with `size`: at 20 the arrows reach 7.2 each way from the centre. Both go into
// one path and one stroke, so the caller must have no unfinished path in the context; colour and
// line settings stay changed afterwards.
void paintSwapIcon(cairo_t* cr, double x, double y, double size, Argb color) {
  const double half = size * 0.36, gap = size * 0.2, head = size * 0.16;
  setSourceArgb(cr, color);
  cairo_set_line_width(cr, 2);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  // Upper arrow to the right, lower arrow to the left.
  cairo_move_to(cr, x - half, y - gap);
  cairo_line_to(cr, x + half, y - gap);
  cairo_move_to(cr, x + half - head, y - gap - head);
  cairo_line_to(cr, x + half, y - gap);
  cairo_line_to(cr, x + half - head, y - gap + head);
  cairo_move_to(cr, x + half, y + gap);
  cairo_line_to(cr, x - half, y + gap);
  cairo_move_to(cr, x - half + head, y + gap - head);
  cairo_line_to(cr, x - half, y + gap);
  cairo_line_to(cr, x - half + head, y + gap + head);
  cairo_stroke(cr);
}

KeyTouch::KeyTouch(Gtk::Widget& face, Handlers handlers) : handlers_(std::move(handlers)) {
  face.add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::BUTTON1_MOTION_MASK);
  press_ = face.signal_button_press_event().connect(
      [this](GdkEventButton* event) {
        if (event->button != 1 || event->type != GDK_BUTTON_PRESS) return false;
        // Root coordinates, because the face itself moves under the pointer when the strip
        // scrolls.
        pressX_ = event->x_root;
        cancelled_ = false;
        if (handlers_.pressed) handlers_.pressed();
        return false;
      },
      false);
  motion_ = face.signal_motion_notify_event().connect(
      [this](GdkEventMotion* event) {
        // From a press at 100, 103 is still a tap and 104 cancels. Coming back does not revive it.
        if (pressX_ && !cancelled_ && std::abs(event->x_root - *pressX_) >= kDragSlop) cancel();
        return false;
      },
      false);
  release_ = face.signal_button_release_event().connect(
      [this](GdkEventButton* event) {
        if (event->button != 1 || !pressX_) return false;
        pressX_.reset();
        // A cancelled touch has already been told so, and its release stays silent.
        if (!cancelled_ && handlers_.released) handlers_.released();
        return false;
      },
      false);
  grabBroken_ = face.signal_grab_broken_event().connect(
      [this](GdkEventGrabBroken*) {
        if (pressX_ && !cancelled_) cancel();
        pressX_.reset();
        return false;
      },
      false);
}

KeyTouch::~KeyTouch() { detach(); }

void KeyTouch::detach() {
  // Disconnecting twice is harmless, so owners may call this before the destructor does. A touch
  // under way ends without any handler call.
  for (auto* connection : {&press_, &motion_, &release_, &grabBroken_}) connection->disconnect();
  pressX_.reset();
}

void KeyTouch::cancel() {
  cancelled_ = true;
  if (handlers_.cancelled) handlers_.cancelled();
}

}  // namespace vessa::ui
