/*
 * Shows rows in a list anchored at its bottom, which follows the newest row until the reader
 * scrolls away, and takes its height from the rows up to a limit. Scroll and layout changes feed
 * the model, while work that needs a finished layout waits for the pass after the next frame:
 * following the tail, the hint, the overflow report and the snap to a whole line. The animations
 * share one tick callback, so starting one stops the other. The window's own moves are flagged, so
 * that they do not count as the reader's.
 */
#include "ui/reply_preview/tail_scroll_window.h"

#include <algorithm>
#include <cmath>

#include "core/async/event_loop.h"
#include "ui/chat_bubbles/head_clip_window.h"
#include "ui/kit/frame_end.h"
#include "ui/kit/virtual_list.h"
#include "ui/timeline_scroll/inner_scroll_handoff.h"

namespace vessa::ui {
namespace {

// A wheel pause this long ends the reader's scroll where the device sends
// no stop event.
constexpr auto kScrollQuiet = std::chrono::milliseconds(180);

// Fast at first, then slowing: 0 gives 0, 0.5 gives 0.875 and 1 gives 1.
double easeOutCubic(double t) { return 1 - std::pow(1 - t, 3); }

// Runs past the target and comes back: 0.5 already gives 1.025, the peak is about 1.05 near 0.64,
// and 1 gives exactly 1. With c3 one above c1 the curve starts at 0.
double easeOutBack(double t) {
  constexpr double c1 = 1.2;
  constexpr double c3 = c1 + 1;
  return 1 + c3 * std::pow(t - 1, 3) + c1 * std::pow(t - 1, 2);
}

}  // namespace

FadeEdges::FadeEdges(Gtk::Widget& child) {
  set_visible_window(false);
  add(child);
}

void FadeEdges::setFades(TailFades fades) {
  // This is called on every scroll change, so equal fades must not cause a redraw.
  if (fades == fades_) return;
  fades_ = fades;
  queue_draw();
}

bool FadeEdges::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  if (fades_.top == 0 && fades_.bottom == 0) return Gtk::EventBox::on_draw(cr);
  const double height = std::max(1, get_allocated_height());
  // The rows are drawn into a group and then painted through an alpha mask, so they fade into
  // whatever lies behind instead of under a painted colour.
  cr->push_group();
  Gtk::EventBox::on_draw(cr);
  auto content = cr->pop_group();
  auto mask = Cairo::LinearGradient::create(0, 0, 0, height);
  // With a top fade the mask goes from clear at the edge to opaque at topStop; without one it is
  // opaque from the start. The last stop does the same for the bottom. Stops are fractions of the
  // height.
  mask->add_color_stop_rgba(0, 0, 0, 0, fades_.top > 0 ? 0 : 1);
  mask->add_color_stop_rgba(fades_.topStop, 0, 0, 0, 1);
  mask->add_color_stop_rgba(fades_.bottomStop, 0, 0, 0, 1);
  mask->add_color_stop_rgba(1, 0, 0, 0, fades_.bottom > 0 ? 0 : 1);
  cr->set_source(content);
  cr->mask(mask);
  return true;
}

TailScrollWindow::TailScrollWindow(TailScrollWindowInputs inputs)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), inputs_(std::move(inputs)) {
  model_.heightGiven(inputs_.height);
  VirtualList::Rows rows;
  // The three callbacks read inputs_ when called, so they serve new rows after setInputs without
  // being replaced. They mirror the index: with 5 rows, list index 0 is row 4 and index 4 is row
  // 0.
  rows.build = [this](int index) -> Gtk::Widget* {
    if (index < 0 || index >= static_cast<int>(inputs_.rows.keys.size())) return nullptr;
    // Newest first: the reversed list puts index 0 at the bottom.
    const std::size_t row = inputs_.rows.keys.size() - 1 - static_cast<std::size_t>(index);
    auto* view = inputs_.rows.build ? inputs_.rows.build(row) : nullptr;
    if (view == nullptr) return nullptr;
    view->set_margin_start(10);
    view->set_margin_end(10);
    view->show();
    auto* content = Gtk::make_managed<InnerScrollHandoffContent>(*view);
    content->show();
    return content;
  };
  rows.keyForIndex = [this](int index) -> std::optional<std::string> {
    if (index < 0 || index >= static_cast<int>(inputs_.rows.keys.size())) return std::nullopt;
    return inputs_.rows.keys[inputs_.rows.keys.size() - 1 - static_cast<std::size_t>(index)];
  };
  rows.indexForKey = [this](const std::string& key) -> std::optional<int> {
    auto found = indexOfKey_.find(key);
    if (found == indexOfKey_.end()) return std::nullopt;
    return static_cast<int>(inputs_.rows.keys.size() - 1 - found->second);
  };
  VirtualList::Options options;
  options.reversed = true;
  options.center = false;
  options.estimatedExtent = 40;
  options.cacheExtent = 120;
  list_ = Gtk::make_managed<VirtualList>(std::move(rows), options);
  list_->setFollowing(true);
  list_->show_all();
  fades_ = Gtk::make_managed<FadeEdges>(*list_);
  fades_->setFades(tailFades(std::nullopt, inputs_.height));
  fades_->show();
  // The nudge moves the rows: no line snap meanwhile.
  auto* handoff = Gtk::make_managed<InnerScrollHandoff>(*fades_, [this](bool active) { model_.setNudging(active); });
  handoff->show();
  pack_start(*handoff, Gtk::PACK_EXPAND_WIDGET);
  list_->signalScrollNotification().connect([this](const ScrollNotification& notification) {
    // The reader's wheel (handed on by the handoff or not) and scroll bar.
    const bool reader = notification.kind == ScrollNotificationKind::start ||
                        (notification.kind == ScrollNotificationKind::user &&
                         notification.direction != ScrollDirection::idle);
    // A move made by setScrollPixels can send the same notification; without the flag it would
    // count as the reader's and stop the following.
    if (reader && !movingList_) readerScrolls();
  });
  list_->adjustment()->signal_changed().connect([this] { scrollChanged(); });
  list_->adjustment()->signal_value_changed().connect([this] { scrollChanged(); });
  indexRows();
  list_->setItemCount(static_cast<int>(inputs_.rows.keys.size()));
  scheduleAfterFrame();
}

TailScrollWindow::~TailScrollWindow() {
  // The timer's callback holds a plain this, so it must not fire after the window is gone.
  userScrollEnd_.cancel();
  // A window destroyed with its toplevel has no GTK side left to ask.
  if (animation_ != 0 && GTK_IS_WIDGET(gobj())) remove_tick_callback(animation_);
}

void TailScrollWindow::indexRows() {
  indexOfKey_.clear();
  // If a key occurs twice, emplace keeps the first row that has it.
  for (std::size_t i = 0; i < inputs_.rows.keys.size(); ++i) indexOfKey_.emplace(inputs_.rows.keys[i], i);
}

void TailScrollWindow::setInputs(TailScrollWindowInputs inputs) {
  inputs_ = std::move(inputs);
  model_.heightGiven(inputs_.height);
  // Comes before the new count, so that a lookup by key already answers for the new rows when the
  // list hears of them.
  indexRows();
  list_->setItemCount(static_cast<int>(inputs_.rows.keys.size()));
  queue_resize();
  scheduleAfterFrame();
}

void TailScrollWindow::rowChanged(std::size_t index) {
  if (index >= inputs_.rows.keys.size()) return;
  list_->rowChanged(static_cast<int>(inputs_.rows.keys.size() - 1 - index));
}

std::optional<TailScrollMetrics> TailScrollWindow::metrics() const {
  auto adjustment = list_->adjustment();
  // Before the first layout there is no page, and callers have to do without metrics.
  if (adjustment->get_page_size() <= 0) return std::nullopt;
  return TailScrollMetrics{list_->scrollOffset(), 0,
                           std::max(0.0, adjustment->get_upper() - adjustment->get_page_size())};
}

Gtk::Widget* TailScrollWindow::builtRow(std::size_t index) const {
  if (index >= inputs_.rows.keys.size()) return nullptr;
  auto* frame = dynamic_cast<Gtk::Bin*>(list_->builtRow(static_cast<int>(inputs_.rows.keys.size() - 1 - index)));
  return frame ? frame->get_child() : nullptr;
}

int TailScrollWindow::builtRowCount() const { return list_->builtRowCount(); }

int TailScrollWindow::heightFor(int width) const {
  const double window = model_.windowHeight(inputs_.height);
  // A short reply's own height, measured at the width asked about rather
  // than from the last layout: a height that followed the window's overflow
  // would change that overflow and flip back, frame after frame. The views
  // are measured, not the rows the list pinned to the width it laid out.
  const int rowWidth = list_->rowWidthAt(width);
  double content = 0;
  // Adds up from the newest row and stops once the window is full. With a limit of 96, rows of 30,
  // 50 and 40 add up to 120 and give 96, while 30 and 50 alone give 80. No rows give 0.
  for (std::size_t i = inputs_.rows.keys.size(); i > 0 && content < window; --i) {
    auto* view = builtRow(i - 1);
    // Not built: before the first layout, or beyond the window and its
    // cache, where the reply overflows.
    if (view == nullptr) return static_cast<int>(std::ceil(window));
    int minimum = 0, natural = 0;
    view->get_preferred_height_for_width(rowWidth, minimum, natural);
    content += natural;
  }
  return static_cast<int>(std::ceil(std::min(window, content)));
}

// The height depends on how text wraps, so GTK has to settle the width first and then ask for the
// height at that width.
Gtk::SizeRequestMode TailScrollWindow::get_request_mode_vfunc() const { return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH; }

void TailScrollWindow::get_preferred_width_vfunc(int& minimum, int& natural) const {
  // Fixed widths, so a row coming or going never changes the width the window asks for.
  minimum = 120;
  natural = 720;
}

void TailScrollWindow::get_preferred_height_vfunc(int& minimum, int& natural) const {
  int ignored = 0, width = 0;
  get_preferred_width_vfunc(ignored, width);
  minimum = natural = heightFor(width);
}

void TailScrollWindow::get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const {
  minimum = natural = heightFor(width);
}

void TailScrollWindow::on_size_allocate(Gtk::Allocation& allocation) {
  Gtk::Box::on_size_allocate(allocation);
  // A new layout may change the overflow, the fades and the cut line.
  scheduleAfterFrame();
}

void TailScrollWindow::scrollChanged() {
  auto current = metrics();
  // Runs for the reader's scrolling, for the window's own moves and for a changed extent alike;
  // the model decides whether following has changed.
  if (current && model_.scrolled(*current)) followChanged();
  fades_->setFades(tailFades(current, get_allocated_height()));
  scheduleAfterFrame();
}

void TailScrollWindow::followChanged() {
  list_->setFollowing(model_.following());
  if (inputs_.onFollowChanged) inputs_.onFollowChanged(model_.following());
}

void TailScrollWindow::readerScrolls() {
  // The reader drives: the list must not hold the window at the tail
  // meanwhile.
  stopAnimation();
  model_.userScrollStarted();
  list_->setFollowing(false);
  if (model_.takeUserScrollReport() && inputs_.onUserScrolled) inputs_.onUserScrolled();
  // Each scroll step sets the quiet timer anew, so steps 100 ms apart form one scroll, which ends
  // 180 ms after the last.
  userScrollEnd_ = Timer::oneShot(kScrollQuiet, [this] { endUserScroll(); });
}

void TailScrollWindow::endUserScroll() {
  userScrollEnd_.cancel();
  if (!model_.userDriving()) return;
  auto current = metrics();
  // Without metrics the model is given zeros, so that it can still end the reader's scroll.
  if (current ? model_.userScrollEnded(*current) : model_.userScrollEnded({0, 0, 0})) {
    followChanged();
  } else {
    // readerScrolls turned the list's following off, so it has to be restored even when the
    // model's own state did not change.
    list_->setFollowing(model_.following());
  }
  // Allows one snap away from the tail, where applySnap otherwise leaves the lines alone.
  snapWanted_ = true;
  scheduleAfterFrame();
}

void TailScrollWindow::scheduleAfterFrame() {
  // Many changes within a frame share one pass. The flag is cleared before that pass runs, so the
  // pass itself can ask for another.
  if (afterFrameScheduled_) return;
  afterFrameScheduled_ = true;
  afterNextFrame(*this, [weak = weak_.weakRef()] {
    auto* self = weak.get();
    if (self == nullptr) return;
    self->afterFrameScheduled_ = false;
    self->afterFrame();
  });
}

void TailScrollWindow::afterFrame() {
  if (!get_mapped()) return;
  auto current = metrics();
  if (!current) return;
  // A running animation keeps the list to itself; following the tail here would cancel its
  // movement.
  if (auto target = model_.followTailTarget(*current); target && animation_ == 0) setScrollPixels(*target);
  if (model_.takeHint(inputs_.showScrollHint)) {
    if (inputs_.onHintShown) inputs_.onHintShown();
    if (auto target = TailScrollWindowModel::hintTarget(*current)) {
      const double start = current->pixels;
      // The hint moves out in 260 ms and back in 320 ms to where it began, the return starting
      // only when the first move is done.
      animateTo(*target, 260, false, [this, start] { animateTo(start, 320, true, {}); });
    }
  }
  if (auto overflow = model_.overflowReport(*current); overflow && inputs_.onOverflowChanged) {
    inputs_.onOverflowChanged(*overflow);
  }
  applySnap();
}

void TailScrollWindow::applySnap() {
  if (model_.snapping() || animation_ != 0 || model_.userDriving()) return;
  // Read again, because the steps before this in afterFrame may have moved the list.
  auto current = metrics();
  if (!current) return;
  const bool tail = atTail(*current);
  if (!tail && !snapWanted_) return;
  // The list places its rows a frame after it is laid out: measure only
  // once a frame went by without a change.
  const SnapProbe probe{get_allocated_height(), current->pixels, current->maxExtent};
  if (probe != lastProbe_) {
    lastProbe_ = probe;
    scheduleAfterFrame();
    return;
  }
  snapWanted_ = false;
  std::optional<TailLineBounds> line;
  if (auto found = lineBoundsAt(*list_, *list_, 1)) line = TailLineBounds{found->top, found->bottom};
  const auto snap = model_.snap(0, line, *current, inputs_.height);
  // The resize leads GTK back through heightFor, which takes its limit from the model.
  if (snap.trim) queue_resize();
  if (snap.scrollTo) {
    // Set before animateTo, whose stopAnimation would clear it if an animation were running; the
    // check at the top of this method rules that out.
    model_.setSnapping(true);
    animateTo(*snap.scrollTo, 120, false, [this] { model_.setSnapping(false); });
  }
}

void TailScrollWindow::setScrollPixels(double pixels) {
  movingList_ = true;
  // The list moves by a distance, so the wanted position is turned into the difference from the
  // present one.
  list_->scrollBy(pixels - list_->scrollOffset());
  movingList_ = false;
}

void TailScrollWindow::stopAnimation() {
  if (animation_ == 0) return;
  remove_tick_callback(animation_);
  animation_ = 0;
  // A stopped animation never reaches its done callback, so a snap cut short has to be ended here
  // or no later snap would start.
  model_.setSnapping(false);
}

void TailScrollWindow::animateTo(double target, int milliseconds, bool overshoot, std::function<void()> done) {
  stopAnimation();
  const double from = list_->scrollOffset();
  const auto start = EventLoop::current().clock().monotonicNow();
  const auto length = std::chrono::milliseconds(milliseconds);
  animation_ = addLoopClockTick(*this, [this, from, target, start, length, overshoot,
                                        done = std::move(done)](MonoTime now) mutable {
    // Progress follows the clock and not the frame count, so slow frames do not lengthen the move.
    // At 130 of 260 ms t is 0.5, and a move from 100 to 140 without overshoot stands at 135.
    const double t = std::min(1.0, std::chrono::duration<double>(now - start) / std::chrono::duration<double>(length));
    setScrollPixels(from + (target - from) * (overshoot ? easeOutBack(t) : easeOutCubic(t)));
    if (t < 1) return true;
    // Cleared before done runs, since done may start the next animation and store its id here.
    // Returning false then ends only this tick.
    animation_ = 0;
    if (done) done();
    return false;
  });
}

}  // namespace vessa::ui
