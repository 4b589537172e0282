#pragma once

#include <gtkmm/adjustment.h>
#include <gtkmm/eventbox.h>

#include <functional>
#include <optional>

#include "state/timeline/inner_scroll_handoff_model.h"

namespace vessa::ui {

// Around a scrollable nested in the timeline: routes each wheel gesture
// over its content to either that scrollable or the timeline around it,
// never both (`InnerScrollHandoffRouter`). Either may be a scrolled window
// or the kit's `VirtualList`. Scrolling handed to the timeline
// is reported through `TimelineScrollIntentScope` as the reader's own.
class InnerScrollHandoff : public Gtk::EventBox {
 public:
  // `child` is the inner scrollable. `onNudgeActive` hears when the edge
  // nudge starts and stops moving the content.
  explicit InnerScrollHandoff(Gtk::Widget& child, std::function<void(bool)> onNudgeActive = {});
  ~InnerScrollHandoff() override;

  void releaseWheelLatch();
  // Ends the gesture when the pointer of a crossing from the handoff or a
  // content inside it now lies outside the handoff.
  void pointerCrossed(const GdkEventCrossing& event);
  // Routes a wheel event over the content of the inner scrollable whose
  // vertical adjustment is `inner` (none while there is no such); true when
  // the event is taken (the inner scrollable must not handle it too).
  bool handleScroll(const GdkEventScroll& event, const Glib::RefPtr<Gtk::Adjustment>& inner);
  // How far the content is pushed by the nudge right now, in pixels.
  double nudgeShift() const { return nudgeShift_; }
  bool nudgeActive() const { return nudgeActive_; }
  const InnerScrollHandoffRouter& router() const { return router_; }

  // The nearest handoff around `widget`, or none.
  static InnerScrollHandoff* maybeOf(const Gtk::Widget& widget);

 private:
  void forwardToOuter(double dy);
  void playEdgeNudge(int direction);
  void setNudgeShift(double shift);
  void reallocateContents(Gtk::Widget& widget);
  void setNudgeActive(bool active);

 protected:
  bool on_leave_notify_event(GdkEventCrossing* event) override;

 private:
  InnerScrollHandoffRouter router_;
  std::function<void(bool)> onNudgeActive_;
  double nudgeShift_ = 0;
  bool nudgeActive_ = false;
  int nudgeDirection_ = 0;
  std::optional<gint64> nudgeStart_;
  guint nudgeTick_ = 0;
};

// Around the content of the scrollable an `InnerScrollHandoff` wraps: hands
// its wheel events to the handoff, ends a gesture on a pointer down or the
// pointer leaving the handoff, and moves its child by the nudge. Without a handoff
// around it, it is only a box.
class InnerScrollHandoffContent : public Gtk::EventBox {
 public:
  // `child` is managed.
  explicit InnerScrollHandoffContent(Gtk::Widget& child);

 protected:
  bool on_scroll_event(GdkEventScroll* event) override;
  bool on_button_press_event(GdkEventButton* event) override;
  bool on_leave_notify_event(GdkEventCrossing* event) override;
  void on_size_allocate(Gtk::Allocation& allocation) override;
};

}  // namespace vessa::ui
