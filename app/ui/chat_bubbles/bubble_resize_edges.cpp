#include "ui/chat_bubbles/bubble_resize_edges.h"

#include <gdkmm/cursor.h>

#include "core/event_loop.h"
#include "state/kit/kit_paint.h"
#include "ui/kit/frame_end.h"

namespace vessa::ui {
namespace {

constexpr int edgeThickness = 12;
constexpr int cornerSize = 18;

}  // namespace

BubbleResizeZone::BubbleResizeZone(bool topZone, bool showsLine, std::function<void(double)> onDelta,
                                   std::function<void()> onEnd, std::function<AppTheme()> theme)
    : topZone_(topZone),
      showsLine_(showsLine),
      onDelta_(std::move(onDelta)),
      onEnd_(std::move(onEnd)),
      theme_(std::move(theme)),
      line_(milliseconds(120)) {
  add_events(Gdk::ENTER_NOTIFY_MASK | Gdk::LEAVE_NOTIFY_MASK | Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK |
             Gdk::POINTER_MOTION_MASK);
  // Another grab taking the pointer cancels the drag.
  signal_grab_broken_event().connect([this](GdkEventGrabBroken*) {
    if (dragging_) finishDrag();
    return false;
  });
}

BubbleResizeZone::~BubbleResizeZone() {
  if (tick_ != 0) remove_tick_callback(tick_);
}

void BubbleResizeZone::on_realize() {
  Gtk::DrawingArea::on_realize();
  get_window()->set_cursor(Gdk::Cursor::create(get_display(), "ns-resize"));
}

bool BubbleResizeZone::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  if (!showsLine_) return true;
  const Argb faint = withOpacity(theme_().colorScheme.onSurface, 0.22);
  const Argb target = hovered_ || dragging_ ? faint : withOpacity(faint, 0);
  const auto now = EventLoop::current().clock().monotonicNow();
  const Argb shown = line_.at(target, now);
  redrawWhileMoving(*this, tick_, [this](MonoTime at) { return line_.moving(at); });
  const double y = topZone_ ? 0 : get_allocated_height() - 1;
  setSourceArgb(cr->cobj(), shown);
  cr->rectangle(0, y, get_allocated_width(), 1);
  cr->fill();
  return true;
}

void BubbleResizeZone::setHovered(bool hovered) {
  if (hovered == hovered_) return;
  hovered_ = hovered;
  queue_draw();
}

bool BubbleResizeZone::on_enter_notify_event(GdkEventCrossing*) {
  setHovered(true);
  return false;
}

bool BubbleResizeZone::on_leave_notify_event(GdkEventCrossing*) {
  setHovered(false);
  return false;
}

bool BubbleResizeZone::on_button_press_event(GdkEventButton* event) {
  if (event->button != GDK_BUTTON_PRIMARY || event->type != GDK_BUTTON_PRESS) return false;
  // The drag starts where the pointer went down, with no slop to cross.
  dragging_ = true;
  lastY_ = event->y_root;
  queue_draw();
  return true;
}

bool BubbleResizeZone::on_motion_notify_event(GdkEventMotion* event) {
  if (!dragging_) return false;
  const double moved = event->y_root - lastY_;
  lastY_ = event->y_root;
  if (moved != 0 && onDelta_) onDelta_(topZone_ ? -moved : moved);
  return true;
}

bool BubbleResizeZone::on_button_release_event(GdkEventButton* event) {
  if (!dragging_ || event->button != GDK_BUTTON_PRIMARY) return false;
  const double moved = event->y_root - lastY_;
  lastY_ = event->y_root;
  if (moved != 0 && onDelta_) onDelta_(topZone_ ? -moved : moved);
  finishDrag();
  return true;
}

// Scrolled away or hidden mid-drag: the drag is cancelled.
void BubbleResizeZone::on_unmap() {
  if (dragging_) finishDrag();
  Gtk::DrawingArea::on_unmap();
}

void BubbleResizeZone::finishDrag() {
  dragging_ = false;
  queue_draw();
  if (onEnd_) onEnd_();
}

BubbleResizeEdges::BubbleResizeEdges(bool enabled, std::function<void(double delta)> onDelta,
                                     std::function<void()> onEnd, Gtk::Widget& child, std::function<AppTheme()> theme)
    : onDelta_(std::move(onDelta)), onEnd_(std::move(onEnd)), theme_(std::move(theme)) {
  add(child);
  setEnabled(enabled);
}

void BubbleResizeEdges::setEnabled(bool enabled) {
  if (enabled == this->enabled()) return;
  if (!enabled) {
    for (auto* zone : zones_) Gtk::Container::remove(*zone);
    zones_.clear();
    return;
  }
  struct Placement {
    bool top;
    bool line;
    Gtk::Align horizontal;
    Gtk::Align vertical;
  };
  // Later zones lie above earlier ones: the corners win over the edges.
  for (const auto& place : {Placement{true, true, Gtk::ALIGN_FILL, Gtk::ALIGN_START},
                            Placement{false, true, Gtk::ALIGN_FILL, Gtk::ALIGN_END},
                            Placement{true, false, Gtk::ALIGN_START, Gtk::ALIGN_START},
                            Placement{true, false, Gtk::ALIGN_END, Gtk::ALIGN_START},
                            Placement{false, false, Gtk::ALIGN_START, Gtk::ALIGN_END},
                            Placement{false, false, Gtk::ALIGN_END, Gtk::ALIGN_END}}) {
    auto* zone = Gtk::make_managed<BubbleResizeZone>(
        place.top, place.line, [this](double delta) { if (onDelta_) onDelta_(delta); },
        [this] { if (onEnd_) onEnd_(); }, theme_);
    zone->set_halign(place.horizontal);
    zone->set_valign(place.vertical);
    if (place.line) {
      zone->set_size_request(-1, edgeThickness);
    } else {
      zone->set_size_request(cornerSize, cornerSize);
    }
    add_overlay(*zone);
    zone->show();
    zones_.push_back(zone);
  }
}

}  // namespace vessa::ui
