/*
 * Slides three side by side panes through a scroller one window wide, to rest on the list or the
 * detail. Moves asked for by the frame, by a navigation change or by a new width pass through
 * scheduleScroll(), which keeps the last request until after the next frame, then scrollTo(),
 * which jumps or animates. A drag writes the offset directly and hands over to the snap scroller
 * when it ends. All of them drive one horizontal adjustment, so scrollTo() and a press call
 * stopMotion() before taking over. page_ is the rest last aimed at, while atDetail_ follows the
 * offset itself.
 */
#include "ui/frame/pane_strip.h"

#include <gtkmm/adjustment.h>
#include <gtkmm/fixed.h>
#include <gtkmm/settings.h>

#include <algorithm>
#include <cmath>

#include "core/async/event_loop.h"
#include "domain/kit/strip_snap_target.h"
#include "state/auth/auth_providers.h"
#include "state/navigation/nav_context.h"
#include "state/terminal/open_tabs.h"
#include "ui/kit/frame_end.h"
#include "ui/kit/strip_snap_scroller.h"

namespace vessa::ui {

namespace {

MonoTime now() { return EventLoop::current().clock().monotonicNow(); }

// A session id can still be set while the profile is the active item; it doesn't count then.
bool sessionSelectedOutsideProfile(const NavContext& context) {
  return context.selectedSessionId.has_value() && context.activeNavItemKind != "profile";
}

// A release this long after the last move is no fling.
constexpr guint32 kFlingWindowMs = 100;

}  // namespace

// Lays the three panes out at the strip's widths, all as tall as the strip;
// asks for exactly the strip's width so the scroller can travel one window.
class PaneStrip::Pages : public Gtk::Fixed {
 public:
  void setLayout(const StripLayout& layout) {
    // The strip calls this in every allocation; without the early return each pass would queue
    // another resize.
    if (layout == layout_) return;
    layout_ = layout;
    queue_resize();
  }
  void place(const FramePanes& panes) {
    panes_ = panes;
    for (auto* pane : {panes_.rail, panes_.list, panes_.detail}) {
      // The position is of no matter, as on_size_allocate() sets each pane's place itself.
      if (pane != nullptr) put(*pane, 0, 0);
    }
  }
  void clear() {
    for (auto* pane : {panes_.rail, panes_.list, panes_.detail}) {
      // A pane may have been given another parent meanwhile, and only a child of this container
      // can be removed from it.
      if (pane != nullptr && pane->get_parent() == this) remove(*pane);
    }
    panes_ = {};
  }

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SIZE_REQUEST_CONSTANT_SIZE; }
  void get_preferred_width_vfunc(int& minimum, int& natural) const override {
    minimum = natural = static_cast<int>(std::ceil(layout_.rail + layout_.list + layout_.detail));
  }
  void get_preferred_height_vfunc(int& minimum, int& natural) const override {
    minimum = natural = 0;
    for (auto* pane : {panes_.rail, panes_.list, panes_.detail}) {
      if (pane == nullptr || !pane->get_visible()) continue;
      int paneMinimum = 0, paneNatural = 0;
      pane->get_preferred_height(paneMinimum, paneNatural);
      minimum = std::max(minimum, paneMinimum);
    }
    // The panes' natural heights are left out, so a long list doesn't make the strip ask for more
    // than the tallest minimum.
    natural = minimum;
  }
  void on_size_allocate(Gtk::Allocation& allocation) override {
    set_allocation(allocation);
    const int height = allocation.get_height();
    int x = allocation.get_x();
    const auto place = [&](Gtk::Widget* pane, double width) {
      const int pixels = static_cast<int>(std::round(width));
      if (pane != nullptr && pane->get_visible()) {
        // Asked first: GTK warns of an allocation without a size request.
        int minimum = 0, natural = 0;
        pane->get_preferred_width(minimum, natural);
        Gtk::Allocation paneAllocation(x, allocation.get_y(), pixels, height);
        pane->size_allocate(paneAllocation);
      }
      // Advances for a hidden or null pane too, so the others keep their offsets. From x 0 with
      // widths 72 and 288, the list starts at 72 and the detail at 360, whether or not the rail is
      // visible.
      x += pixels;
    };
    place(panes_.rail, layout_.rail);
    place(panes_.list, layout_.list);
    place(panes_.detail, layout_.detail);
  }

 private:
  StripLayout layout_ = stripLayoutFor(0);
  FramePanes panes_;
};

PaneStrip::PaneStrip(FrameContext& context)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL),
      context_(context),
      viewport_(scroller_.get_hadjustment(), scroller_.get_vadjustment()),
      pages_(std::make_unique<Pages>()),
      swipeHint_(context.container) {
  // The strip moves only by its own drag, the touchpad and the frame; the
  // scroller's own touch dragging would take drags meant for the lists.
  scroller_.set_policy(Gtk::POLICY_EXTERNAL, Gtk::POLICY_NEVER);
  scroller_.set_kinetic_scrolling(false);
  scroller_.set_capture_button_press(false);
  viewport_.set_shadow_type(Gtk::SHADOW_NONE);
  viewport_.add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::BUTTON_MOTION_MASK |
                       Gdk::TOUCH_MASK);
  viewport_.add(*pages_);
  scroller_.add(viewport_);
  pack_start(scroller_, Gtk::PACK_EXPAND_WIDGET);
  scroller_.show_all();
  snap_ = std::make_unique<StripSnapScroller>(scroller_);
  scrolled_ = scroller_.get_hadjustment()->signal_value_changed().connect([this] { onScrolled(); });
  // A wheel turned over the strip outside the lists would scroll it across.
  scroller_.signal_scroll_event().connect(
      [](GdkEventScroll* event) { return event->direction == GDK_SCROLL_UP || event->direction == GDK_SCROLL_DOWN; },
      false);

  // Seen before the panes; taken only once it is a horizontal drag.
  drag_ = Gtk::GestureDrag::create(*this);
  drag_->set_propagation_phase(Gtk::PHASE_CAPTURE);
  drag_->set_button(GDK_BUTTON_PRIMARY);
  drag_->signal_drag_begin().connect([this](double x, double y) { onDragBegin(x, y); });
  drag_->signal_drag_update().connect([this](double dx, double dy) { onDragUpdate(dx, dy); });
  drag_->signal_drag_end().connect([this](double dx, double dy) { onDragEnd(dx, dy); });
  drag_->signal_cancel().connect([this](GdkEventSequence*) { onDragCancel(); });

  auto& container = context_.container;
  // Read before listening, so the first change has a real previous state to be compared with.
  navigation_ = stripNavigationOf(*container.read(navFinalProvider));
  navigationWatch_ = container.listen(navFinalProvider, [this](const auto&, const auto& next) {
    followNavigation(stripNavigationOf(*next));
  });
  signedOutWatch_ = container.listen(authSignedOutProvider, [this](const auto&, const auto& signedOut) {
    // The signed-out frame shows the profile's detail; placed afresh so the
    // user lands there rather than on an empty list.
    if (*signedOut && !*context_.container.read(currentTabProvider)) requestReposition();
  });
}

// The tick and the scroll handler both use this object, so they go first. The panes belong to the
// frame and are detached while pages_ still exists.
PaneStrip::~PaneStrip() {
  stopMotion();
  scrolled_.disconnect();
  release();
}

bool PaneStrip::adopted() const { return panes_.rail != nullptr || panes_.list != nullptr || panes_.detail != nullptr; }

void PaneStrip::adopt(FramePanes panes) {
  release();
  panes_ = panes;
  pages_->place(panes_);
  requestReposition();
}

void PaneStrip::release() {
  pages_->clear();
  panes_ = {};
}

// The flag is only looked at during an allocation, so a resize is queued to bring one about even
// at an unchanged width.
void PaneStrip::requestReposition() {
  needsReposition_ = true;
  queue_resize();
}

void PaneStrip::on_size_allocate(Gtk::Allocation& allocation) {
  const double width = allocation.get_width();
  layout_ = stripLayoutFor(width);
  // Before the scroller is placed, so it travels the new extent in this
  // same pass.
  pages_->setLayout(layout_);
  Gtk::Box::on_size_allocate(allocation);
  // A change of height alone leaves the strip where the user put it. Going from 400 to 420 wide
  // places it afresh, since the panes' offsets depend on the width.
  if (!adopted() || (!needsReposition_ && width == laidOutWidth_)) return;
  needsReposition_ = false;
  laidOutWidth_ = width;
  const auto navigation = context_.container.read(navFinalProvider);
  const bool signedOut = *context_.container.read(authSignedOutProvider);
  scheduleScroll(stripRestAfterReposition(sessionSelectedOutsideProfile(*navigation), signedOut), false);
}

double PaneStrip::offset() const {
  auto adjustment = scroller_.get_hadjustment();
  return adjustment->get_value() - adjustment->get_lower();
}

// With an upper bound of 760, a page of 400 and a lower bound of 0 the strip can travel 360;
// content narrower than the page gives 0, not a negative range.
double PaneStrip::maxExtent() const {
  auto adjustment = scroller_.get_hadjustment();
  return std::max(0.0, adjustment->get_upper() - adjustment->get_page_size() - adjustment->get_lower());
}

// Before the first allocation the page size is 0 and an offset would mean nothing, so scrolls and
// drags check this first.
bool PaneStrip::hasPosition() const { return get_realized() && scroller_.get_hadjustment()->get_page_size() > 0; }

void PaneStrip::setOffset(double offset) {
  auto adjustment = scroller_.get_hadjustment();
  adjustment->set_value(adjustment->get_lower() + std::clamp(offset, 0.0, maxExtent()));
}

// The rail has no rest of its own here: a request for it goes to the list's.
void PaneStrip::moveStrip(StripPage page, bool animate) {
  scheduleScroll(page == StripPage::detail ? StripRest::detail : StripRest::list, animate);
}

void PaneStrip::setPendingProjectFollow(std::optional<std::string> projectId) {
  pendingProjectFollow_ = std::move(projectId);
}

// Sets page_ at once, before the strip has moved. One callback serves all requests made while it
// waits: an animated move to the list followed by a plain one to the detail ends as a single jump
// to the detail.
void PaneStrip::scheduleScroll(StripRest rest, bool animate) {
  page_ = rest == StripRest::detail ? StripPage::detail : StripPage::list;
  // The last move asked for wins, whichever way the frame delivers them.
  const bool waiting = scheduled_.has_value();
  scheduled_ = ScheduledScroll{rest, animate};
  if (waiting) return;
  afterNextFrame(*this, [this, weak = weak_.weakRef()] {
    if (!weak || !scheduled_) return;
    // Emptied before scrolling, so a request made from then on schedules a callback of its own.
    const auto scroll = *std::exchange(scheduled_, std::nullopt);
    scrollTo(scroll.rest, scroll.animate);
  });
}

void PaneStrip::scrollTo(StripRest rest, bool animate) {
  if (!hasPosition()) return;
  const auto destination = stripScrollDestination(layout_.offsetOf(rest), maxExtent(), offset());
  if (!destination) return;
  stopMotion();
  if (!animate) {
    setOffset(*destination);
    return;
  }
  move_ = Move{offset(), *destination, now()};
  moveTick_ = addLoopClockTick(scroller_, [this](MonoTime at) {
    // Each offset comes from the time elapsed, not from the last step, so dropped frames don't
    // lengthen the move.
    const Duration elapsed = std::chrono::duration_cast<Duration>(at - move_->start);
    setOffset(stripScrollOffsetAt(move_->from, move_->to, elapsed));
    if (elapsed < kStripScrollDuration) return true;
    move_.reset();
    // Returning false removes the callback, so its id is cleared first; stopMotion() would
    // otherwise remove an id no longer in use.
    moveTick_ = 0;
    return false;
  });
}

void PaneStrip::stopMotion() {
  if (moveTick_ != 0) scroller_.remove_tick_callback(moveTick_);
  moveTick_ = 0;
  move_.reset();
  snap_->stop();
}

void PaneStrip::followNavigation(const StripNavigation& next) {
  // Updated even without panes, so that after adopting some the next change is compared with the
  // current state.
  const auto previous = std::exchange(navigation_, next);
  if (!adopted()) return;
  bool pendingLoaded = false;
  if (pendingProjectFollow_) {
    pendingLoaded = context_.container.read(projectNavigationStateProvider(*pendingProjectFollow_)).hasValue();
  }
  // Qualified because the member of the same name hides the free function. Its answer also
  // replaces the pending project, which is thus kept or dropped there.
  const auto follow = vessa::followNavigation(previous, next, pendingProjectFollow_, pendingLoaded);
  pendingProjectFollow_ = follow.pendingProjectFollow;
  if (follow.moveTo) scheduleScroll(*follow.moveTo, true);
}

// Runs for every change of the adjustment, so drags, animations and snaps need not update the flag
// themselves.
void PaneStrip::onScrolled() {
  // The frame lets the detail take the keyboard focus only while it shows.
  atDetail_ = stripShowsDetail(offset(), layout_.detailOffset());
}

// Doesn't claim the press yet, so a plain click still reaches the panes. Old samples are dropped
// lest they count towards this drag's velocity.
void PaneStrip::onDragBegin(double, double) {
  dragging_ = false;
  previousSample_.reset();
  lastSample_.reset();
  if (!hasPosition()) return;
  // The press holds the strip where it is.
  stopMotion();
}

void PaneStrip::onDragUpdate(double dx, double dy) {
  if (dragging_) {
    noteDragSample(dx);
    // Measured from where the drag was claimed, so the strip doesn't jump by the threshold.
    // Claimed at dx 12 with offset 300, it stands at 260 when dx reaches 52.
    setOffset(dragStartPixels_ - (dx - dragTakenAtX_));
    return;
  }
  int slop = 8;
  if (auto settings = get_settings()) slop = settings->property_gtk_dnd_drag_threshold().get_value();
  // Until one threshold is passed nothing is decided and later updates ask again. With a threshold
  // of 8, (5, 6) waits and (3, 12) is left to the lists.
  if (std::abs(dx) > slop && isHorizontalStripIntent(dx, dy) && hasPosition()) {
    // Claiming cancels the press for the widgets beneath, so the drag doesn't end as a click on a
    // row.
    drag_->set_state(Gtk::EVENT_SEQUENCE_CLAIMED);
    dragging_ = true;
    dragStartPixels_ = offset();
    dragTakenAtX_ = dx;
    noteDragSample(dx);
  } else if (std::abs(dy) > slop) {
    // Steeper than across: the lists inside keep it.
    drag_->set_state(Gtk::EVENT_SEQUENCE_DENIED);
  }
}

void PaneStrip::onDragEnd(double dx, double) {
  if (!dragging_) return;
  dragging_ = false;
  setOffset(dragStartPixels_ - (dx - dragTakenAtX_));
  const auto velocity = releaseVelocity();
  if (stripSwipeLearned(maxExtent(), dragStartPixels_, offset(), velocity)) {
    spawn(swipeHint_.graduate(), "swipe hint graduation");
  }
  // The pointer moving right carries the strip towards the list.
  const double scrollVelocity = -velocity.value_or(0);
  // The snap scroller bypasses scheduleScroll(), so page_ is set here from the same velocity; a
  // target above 0 counts as the detail.
  page_ = resolveStripSnapTarget(maxExtent(), offset(), scrollVelocity) > 0 ? StripPage::detail : StripPage::list;
  snap_->settle(scrollVelocity);
}

// Settles without velocity, so the strip isn't left between two rests. Whichever of end and cancel
// comes first clears dragging_, and the other then does nothing.
void PaneStrip::onDragCancel() {
  if (!dragging_) return;
  dragging_ = false;
  page_ = resolveStripSnapTarget(maxExtent(), offset(), 0) > 0 ? StripPage::detail : StripPage::list;
  snap_->settle(0);
}

// Keeps the last two samples with distinct times. Moves to 10 at 100 ms, then 20 and 24 both at
// 116 ms, leave 10 and 24, which releaseVelocity() turns into 14 * 1000 / 16 = 875 pixels a
// second.
void PaneStrip::noteDragSample(double dx) {
  const GdkEvent* event = drag_->get_last_event(drag_->get_current_sequence());
  const guint32 time = event != nullptr ? gdk_event_get_time(event) : GDK_CURRENT_TIME;
  if (lastSample_ && lastSample_->time == time) {
    lastSample_->x = dx;
    return;
  }
  previousSample_ = lastSample_;
  lastSample_ = Sample{dx, time};
}

std::optional<double> PaneStrip::releaseVelocity() const {
  // Times must rise: equal ones would divide by zero, and a falling one would wrap the unsigned
  // difference below.
  if (!previousSample_ || !lastSample_ || lastSample_->time <= previousSample_->time) return std::nullopt;
  const GdkEvent* release = drag_->get_last_event(drag_->get_current_sequence());
  // A pause before the release is no fling.
  if (release != nullptr && gdk_event_get_time(release) - lastSample_->time > kFlingWindowMs) return std::nullopt;
  const guint32 elapsed = lastSample_->time - previousSample_->time;
  return (lastSample_->x - previousSample_->x) * 1000.0 / elapsed;
}

}  // namespace vessa::ui
