/*
 * Lays invisible grips over a bubble and sorts each primary press on them into a drag or a tap. A
 * zone keeps the press until the pointer either passes GTK's drag threshold, after which movement
 * is reported as height changes, or is released, which makes it a tap. Since the zone has
 * swallowed the press by then, the overlay finds the child's window under that point and plays
 * both press and release to it. A drag that has started ends with one onEnd_ call, whether by
 * release, a broken grab or unmapping.
 */
#include "ui/chat_bubbles/bubble_resize_edges.h"

#include <gdkmm/cursor.h>
#include <gdkmm/window.h>
#include <gtk/gtk.h>

#include "core/async/event_loop.h"
#include "state/kit/kit_paint.h"
#include "ui/kit/frame_end.h"
#include "ui/kit/gdk_owned.h"

namespace vessa::ui {
namespace {

constexpr int edgeThickness = 12;
// Larger than the strip's thickness, so a corner covers the strip's end: on a bubble 300 wide, the
// middle 264 are left to the edge strip.
constexpr int cornerSize = 18;

bool contains(GdkWindow* window, int x, int y) {
  // The far sides are excluded: a window 12 wide holds x from 0 to 11.
  return x >= 0 && y >= 0 && x < gdk_window_get_width(window) && y < gdk_window_get_height(window);
}

// The innermost shown window at (x, y) of `window` that belongs to `owner`
// or a view inside it; `window` itself when there is none.
GdkWindow* innermostWindowAt(GdkWindow* window, int x, int y, GtkWidget* owner) {
  // Children come topmost first.
  for (GList* link = gdk_window_peek_children(window); link != nullptr; link = link->next) {
    auto* child = static_cast<GdkWindow*>(link->data);
    if (!gdk_window_is_visible(child)) continue;
    gpointer user = nullptr;
    gdk_window_get_user_data(child, &user);
    // GTK keeps the owning widget as a window's user data; a window without one cannot be matched
    // to the child.
    if (user == nullptr || !GTK_IS_WIDGET(user)) continue;
    auto* widget = GTK_WIDGET(user);
    // This lets the search see through the grips: their windows belong to the zones or the
    // overlay, neither of which lies inside `owner`.
    if (widget != owner && !gtk_widget_is_ancestor(widget, owner)) continue;
    int left = 0, top = 0;
    gdk_window_get_position(child, &left, &top);
    // Positions are relative to the parent window: with a child window at (10, 20), the point (15,
    // 50) becomes (5, 30) for the next level.
    if (contains(child, x - left, y - top)) return innermostWindowAt(child, x - left, y - top, owner);
  }
  return window;
}

void deliverAt(GdkWindow* window, const GdkEventButton& original) {
  const GdkEventPtr event(gdk_event_copy(reinterpret_cast<const GdkEvent*>(&original)));
  // Takes a reference on the new window and drops the copy's reference on the old one, so freeing
  // the event stays balanced.
  g_set_object(&event->button.window, window);
  int left = 0, top = 0;
  gdk_window_get_root_coords(window, 0, 0, &left, &top);
  // The copied x and y are relative to the zone's window. They are worked out again from the root
  // position: x_root 130 in a window starting at 100 gives 30.
  event->button.x = original.x_root - left;
  event->button.y = original.y_root - top;
  event->button.send_event = TRUE;
  gtk_main_do_event(event.get());
}

}  // namespace

BubbleResizeZone::BubbleResizeZone(bool topZone, bool showsLine, std::function<void(double)> onDelta,
                                   std::function<void()> onEnd, std::function<AppTheme()> theme, TapHandler onTap)
    : topZone_(topZone),
      showsLine_(showsLine),
      onDelta_(std::move(onDelta)),
      onEnd_(std::move(onEnd)),
      theme_(std::move(theme)),
      onTap_(std::move(onTap)),
      line_(milliseconds(120)) {
  // A drawing area does not ask for these events by itself; without them the handlers below would
  // not run.
  add_events(Gdk::ENTER_NOTIFY_MASK | Gdk::LEAVE_NOTIFY_MASK | Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK |
             Gdk::POINTER_MOTION_MASK);
  // Another grab taking the pointer cancels the drag.
  signal_grab_broken_event().connect([this](GdkEventGrabBroken*) {
    // Clearing the press makes later motion and release events pass by unused. A press that had
    // not become a drag ends with neither a tap nor onEnd_.
    press_.reset();
    if (dragging_) finishDrag();
    return false;
  });
}

BubbleResizeZone::~BubbleResizeZone() {
  // The tick callback reads line_ through `this`, so it must not outlive the zone.
  if (tick_ != 0) remove_tick_callback(tick_);
}

void BubbleResizeZone::on_realize() {
  // The window exists only after the base class has realized the widget.
  Gtk::DrawingArea::on_realize();
  get_window()->set_cursor(Gdk::Cursor::create(get_display(), "ns-resize"));
}

bool BubbleResizeZone::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  if (!showsLine_) return true;
  const Argb faint = withOpacity(theme_().colorScheme.onSurface, 0.22);
  // At rest the target is the same colour at zero opacity, so the line fades without passing
  // through another hue.
  const Argb target = hovered_ || dragging_ ? faint : withOpacity(faint, 0);
  const auto now = EventLoop::current().clock().monotonicNow();
  const Argb shown = line_.at(target, now);
  redrawWhileMoving(*this, tick_, [this](MonoTime at) { return line_.moving(at); });
  // The line lies on the bubble's outer border: row 0 of a top zone, row 11 of a bottom zone 12
  // high.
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
  // GDK sends double and triple clicks as extra events besides the plain presses; only plain ones
  // start a grip press.
  if (event->button != GDK_BUTTON_PRIMARY || event->type != GDK_BUTTON_PRESS) return false;
  press_ = *event;
  // Root coordinates are used because the zone itself moves as the bubble is resized, which would
  // distort positions measured within it.
  lastY_ = event->y_root;
  return true;
}

bool BubbleResizeZone::on_motion_notify_event(GdkEventMotion* event) {
  if (!press_) return false;
  if (!dragging_) {
    // Past the slop the drag counts from where the pointer went down.
    if (!gtk_drag_check_threshold(GTK_WIDGET(gobj()), static_cast<int>(press_->x_root),
                                  static_cast<int>(press_->y_root), static_cast<int>(event->x_root),
                                  static_cast<int>(event->y_root))) {
      return true;
    }
    dragging_ = true;
    queue_draw();
  }
  // lastY_ still holds the press position on the first step. Pressed at 200 and past the threshold
  // at 212, a bottom zone reports 12 and a top zone -12. A purely sideways drag moves 0 and
  // reports nothing, but is no longer a tap.
  const double moved = event->y_root - lastY_;
  lastY_ = event->y_root;
  if (moved != 0 && onDelta_) onDelta_(topZone_ ? -moved : moved);
  return true;
}

bool BubbleResizeZone::on_button_release_event(GdkEventButton* event) {
  if (!press_ || event->button != GDK_BUTTON_PRIMARY) return false;
  // A local copy, since the handler gets the press by reference while press_ is cleared and the
  // zone may be deleted.
  const auto press = *press_;
  press_.reset();
  if (!dragging_) {
    // The tap may rebuild the bubble and this zone with it: nothing of the
    // zone is used after it.
    if (auto tap = onTap_) tap(press, *event);
    return true;
  }
  // Movement since the last motion event is reported before the end, so the final height matches
  // the release point.
  const double moved = event->y_root - lastY_;
  lastY_ = event->y_root;
  if (moved != 0 && onDelta_) onDelta_(topZone_ ? -moved : moved);
  finishDrag();
  return true;
}

// Scrolled away or hidden mid-drag: the drag is cancelled.
void BubbleResizeZone::on_unmap() {
  press_.reset();
  if (dragging_) finishDrag();
  Gtk::DrawingArea::on_unmap();
}

void BubbleResizeZone::finishDrag() {
  // Cleared before onEnd_, so if that call unmaps the zone, on_unmap does not end the drag a
  // second time.
  dragging_ = false;
  queue_draw();
  if (onEnd_) onEnd_();
}

BubbleResizeEdges::BubbleResizeEdges(bool enabled, std::function<void(double delta)> onDelta,
                                     std::function<void()> onEnd, Gtk::Widget& child, std::function<AppTheme()> theme)
    : onDelta_(std::move(onDelta)), onEnd_(std::move(onEnd)), theme_(std::move(theme)) {
  add(child);
  // enabled() is read from zones_, which is still empty here: true builds the grips, false returns
  // at once.
  setEnabled(enabled);
}

void BubbleResizeEdges::setEnabled(bool enabled) {
  if (enabled == this->enabled()) return;
  if (!enabled) {
    // A managed widget taken out of its container is the caller's to free.
    for (auto* zone : zones_) {
      // Removing a mapped zone unmaps it, so a drag in progress still gets its onEnd_ before the
      // zone is deleted.
      Gtk::Container::remove(*zone);
      delete zone;
    }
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
        [this] { if (onEnd_) onEnd_(); }, theme_,
        [this](const GdkEventButton& press, const GdkEventButton& release) { tapBelow(press, release); });
    zone->set_halign(place.horizontal);
    zone->set_valign(place.vertical);
    if (place.line) {
      zone->set_size_request(-1, edgeThickness);
    } else {
      zone->set_size_request(cornerSize, cornerSize);
    }
    add_overlay(*zone);
    // Shown one by one, as grips may be added long after the bubble itself was shown.
    zone->show();
    zones_.push_back(zone);
  }
}

void BubbleResizeEdges::tapBelow(const GdkEventButton& press, const GdkEventButton& release) {
  auto* child = get_child();
  // Without a realized window there are no coordinates to search in.
  if (child == nullptr || !get_realized()) return;
  GdkWindow* own = get_window()->gobj();
  int left = 0, top = 0;
  gdk_window_get_root_coords(own, 0, 0, &left, &top);
  // Held: the press may rebuild the views the window belongs to.
  const auto target = Glib::wrap(innermostWindowAt(own, static_cast<int>(press.x_root) - left,
                                                   static_cast<int>(press.y_root) - top, GTK_WIDGET(child->gobj())),
                                 true);
  // Both events go to the window found at the press, even if the pointer drifted slightly before
  // release. Between the two calls only `target` and the arguments are used, since the press may
  // have changed the views.
  deliverAt(target->gobj(), press);
  deliverAt(target->gobj(), release);
}

}  // namespace vessa::ui
