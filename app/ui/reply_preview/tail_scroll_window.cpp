#include "ui/reply_preview/tail_scroll_window.h"

#include <gtkmm/fixed.h>
#include <gtkmm/scrollbar.h>
#include <gtkmm/scrolledwindow.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "state/timeline/inner_scroll_handoff_model.h"
#include "ui/chat_bubbles/head_clip_window.h"
#include "core/event_loop.h"
#include "ui/kit/frame_end.h"
#include "ui/kit/virtual_list.h"
#include "ui/timeline/timeline_scroll_intent_scope.h"

namespace vessa::ui {
namespace {

// A wheel pause this long ends the reader's scroll where the device sends
// no stop event.
constexpr auto kScrollQuiet = std::chrono::milliseconds(180);

std::optional<double> verticalDelta(const GdkEventScroll& event) {
  switch (event.direction) {
    case GDK_SCROLL_UP: return -1.0;
    case GDK_SCROLL_DOWN: return 1.0;
    case GDK_SCROLL_SMOOTH: return event.delta_y;
    default: return std::nullopt;
  }
}

double easeOutCubic(double t) { return 1 - std::pow(1 - t, 3); }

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
  if (fades == fades_) return;
  fades_ = fades;
  queue_draw();
}

bool FadeEdges::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  if (fades_.top == 0 && fades_.bottom == 0) return Gtk::EventBox::on_draw(cr);
  const double height = std::max(1, get_allocated_height());
  cr->push_group();
  Gtk::EventBox::on_draw(cr);
  auto content = cr->pop_group();
  auto mask = Cairo::LinearGradient::create(0, 0, 0, height);
  mask->add_color_stop_rgba(0, 0, 0, 0, fades_.top > 0 ? 0 : 1);
  mask->add_color_stop_rgba(fades_.topStop, 0, 0, 0, 1);
  mask->add_color_stop_rgba(fades_.bottomStop, 0, 0, 0, 1);
  mask->add_color_stop_rgba(1, 0, 0, 0, fades_.bottom > 0 ? 0 : 1);
  cr->set_source(content);
  cr->mask(mask);
  return true;
}

// Each row: 10 px at the sides, and the reader's wheel sent to the window
// while it can move that way, else to the timeline around it.
class TailScrollWindow::RowFrame : public Gtk::EventBox {
 public:
  RowFrame(TailScrollWindow& owner, Gtk::Widget& child, std::string key)
      : owner_(owner), key_(std::move(key)), registry_(owner.frames_) {
    owner.frames_->insert(this);
    set_visible_window(false);
    add_events(Gdk::SCROLL_MASK | Gdk::SMOOTH_SCROLL_MASK | Gdk::LEAVE_NOTIFY_MASK | Gdk::BUTTON_PRESS_MASK);
    child.set_margin_start(10);
    child.set_margin_end(10);
    add(child);
    show();
  }

  ~RowFrame() override {
    // The window may be gone already: its rows go after it.
    if (auto registry = registry_.lock()) registry->erase(this);
  }
  const std::string& key() const { return key_; }

 protected:
  bool on_scroll_event(GdkEventScroll* event) override { return owner_.routeWheel(*event); }
  bool on_button_press_event(GdkEventButton* event) override {
    owner_.router_.releaseWheelLatch();
    return Gtk::EventBox::on_button_press_event(event);
  }
  bool on_leave_notify_event(GdkEventCrossing* event) override {
    if (event->detail != GDK_NOTIFY_INFERIOR) owner_.router_.releaseWheelLatch();
    return Gtk::EventBox::on_leave_notify_event(event);
  }

 private:
  TailScrollWindow& owner_;
  std::string key_;
  std::weak_ptr<std::set<RowFrame*>> registry_;
};

TailScrollWindow::TailScrollWindow(TailScrollWindowInputs inputs)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), inputs_(std::move(inputs)) {
  model_.heightGiven(inputs_.height);
  VirtualList::Rows rows;
  rows.build = [this](int index) -> Gtk::Widget* {
    if (index < 0 || index >= static_cast<int>(inputs_.rows.keys.size())) return nullptr;
    // Newest first: the reversed list puts index 0 at the bottom.
    const std::size_t row = inputs_.rows.keys.size() - 1 - static_cast<std::size_t>(index);
    auto* view = inputs_.rows.build ? inputs_.rows.build(row) : nullptr;
    if (view == nullptr) return nullptr;
    view->show();
    return Gtk::make_managed<RowFrame>(*this, *view, inputs_.rows.keys[row]);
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
  pack_start(*fades_, Gtk::PACK_EXPAND_WIDGET);
  // A drag of the list's scroll bar is the reader's scroll as a wheel turn
  // is.
  for (std::vector<Gtk::Widget*> pending{list_}; !pending.empty();) {
    auto* widget = pending.back();
    pending.pop_back();
    if (auto* bar = dynamic_cast<Gtk::Scrollbar*>(widget)) {
      // Emitted for the reader's changes only (drag, click, keys).
      bar->signal_change_value().connect(
          [this](Gtk::ScrollType, double) {
            readerScrolls();
            return false;
          },
          false);
    } else if (auto* container = dynamic_cast<Gtk::Container*>(widget)) {
      for (auto* child : container->get_children()) pending.push_back(child);
    }
  }
  list_->adjustment()->signal_changed().connect([this] { scrollChanged(); });
  list_->adjustment()->signal_value_changed().connect([this] { scrollChanged(); });
  indexRows();
  list_->setItemCount(static_cast<int>(inputs_.rows.keys.size()));
  scheduleAfterFrame();
}

TailScrollWindow::~TailScrollWindow() {
  userScrollEnd_.cancel();
  // A window destroyed with its toplevel has no GTK side left to ask.
  if (animation_ != 0 && GTK_IS_WIDGET(gobj())) remove_tick_callback(animation_);
}

void TailScrollWindow::indexRows() {
  indexOfKey_.clear();
  for (std::size_t i = 0; i < inputs_.rows.keys.size(); ++i) indexOfKey_.emplace(inputs_.rows.keys[i], i);
}

void TailScrollWindow::setInputs(TailScrollWindowInputs inputs) {
  inputs_ = std::move(inputs);
  model_.heightGiven(inputs_.height);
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

double TailScrollWindow::contentExtent() const {
  auto current = metrics();
  const double window = model_.windowHeight(inputs_.height);
  if (!current || current->maxExtent > 0.5) return window;
  // Everything fits, so every row is built: their heights are the content.
  const int width = std::max(1, list_->get_allocated_width());
  double total = 0;
  for (std::size_t i = 0; i < inputs_.rows.keys.size(); ++i) {
    auto* row = list_->builtRow(static_cast<int>(i));
    if (row == nullptr) return window;
    int minimum = 0, natural = 0;
    row->get_preferred_height_for_width(width, minimum, natural);
    total += natural;
  }
  return std::min(window, total);
}

void TailScrollWindow::get_preferred_width_vfunc(int& minimum, int& natural) const {
  minimum = 120;
  natural = 720;
}

void TailScrollWindow::get_preferred_height_vfunc(int& minimum, int& natural) const {
  minimum = natural = static_cast<int>(std::ceil(shownHeight_.value_or(model_.windowHeight(inputs_.height))));
}

void TailScrollWindow::get_preferred_height_for_width_vfunc(int, int& minimum, int& natural) const {
  get_preferred_height_vfunc(minimum, natural);
}

void TailScrollWindow::on_size_allocate(Gtk::Allocation& allocation) {
  Gtk::Box::on_size_allocate(allocation);
  // A new layout may change the overflow, the fades and the cut line.
  scheduleAfterFrame();
}

void TailScrollWindow::updateHeight() {
  const double height = contentExtent();
  if (shownHeight_ == height) return;
  shownHeight_ = height;
  queue_resize();
}

void TailScrollWindow::scrollChanged() {
  auto current = metrics();
  if (current && model_.scrolled(*current)) followChanged();
  fades_->setFades(tailFades(current, get_allocated_height()));
  scheduleAfterFrame();
}

void TailScrollWindow::followChanged() {
  list_->setFollowing(model_.following());
  if (inputs_.onFollowChanged) inputs_.onFollowChanged(model_.following());
}

bool TailScrollWindow::routeWheel(const GdkEventScroll& event) {
  if (gdk_event_is_scroll_stop_event(reinterpret_cast<const GdkEvent*>(&event))) {
    router_.releaseWheelLatch();
    endUserScroll();
    return false;
  }
  const auto dy = verticalDelta(event);
  if (!dy || *dy == 0) return false;
  std::optional<ScrollExtent> inner;
  if (auto current = metrics()) inner = ScrollExtent{current->pixels, current->minExtent, current->maxExtent, true};
  const auto route = router_.route(event.time, *dy, inner);
  if (route.kind == WheelRoute::Kind::scrollOuter) {
    forwardToOuter(event);
    return true;
  }
  if (route.kind != WheelRoute::Kind::scrollInner) return true;
  // The list scrolls itself on the way up.
  readerScrolls();
  return false;
}

void TailScrollWindow::readerScrolls() {
  // The reader drives: the list must not hold the window at the tail
  // meanwhile.
  stopAnimation();
  model_.userScrollStarted();
  list_->setFollowing(false);
  if (model_.takeUserScrollReport() && inputs_.onUserScrolled) inputs_.onUserScrolled();
  userScrollEnd_ = Timer::oneShot(kScrollQuiet, [this] { endUserScroll(); });
}

void TailScrollWindow::forwardToOuter(const GdkEventScroll& event) {
  // The timeline is the nearest list around the window; its rows sit on a
  // fixed layer that takes the list's wheel events.
  for (auto* parent = get_parent(); parent != nullptr; parent = parent->get_parent()) {
    auto* layer = dynamic_cast<Gtk::Fixed*>(parent);
    if (layer != nullptr && dynamic_cast<VirtualList*>(layer->get_parent()) != nullptr) {
      TimelineScrollIntentScope::notify(*this);
      gtk_propagate_event(GTK_WIDGET(layer->gobj()), reinterpret_cast<GdkEvent*>(const_cast<GdkEventScroll*>(&event)));
      return;
    }
    if (auto* scroller = dynamic_cast<Gtk::ScrolledWindow*>(parent)) {
      TimelineScrollIntentScope::notify(*this);
      gtk_propagate_event(GTK_WIDGET(scroller->gobj()),
                          reinterpret_cast<GdkEvent*>(const_cast<GdkEventScroll*>(&event)));
      return;
    }
  }
}

void TailScrollWindow::endUserScroll() {
  userScrollEnd_.cancel();
  if (!model_.userDriving()) return;
  auto current = metrics();
  if (current ? model_.userScrollEnded(*current) : model_.userScrollEnded({0, 0, 0})) {
    followChanged();
  } else {
    list_->setFollowing(model_.following());
  }
  snapWanted_ = true;
  scheduleAfterFrame();
}

void TailScrollWindow::scheduleAfterFrame() {
  if (afterFrameScheduled_) return;
  afterFrameScheduled_ = true;
  afterNextFrame(*this, [this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.expired()) return;
    afterFrameScheduled_ = false;
    afterFrame();
  });
}

void TailScrollWindow::afterFrame() {
  if (!get_mapped()) return;
  auto current = metrics();
  if (!current) return;
  if (auto target = model_.followTailTarget(*current); target && animation_ == 0) setScrollPixels(*target);
  if (model_.takeHint(inputs_.showScrollHint)) {
    if (inputs_.onHintShown) inputs_.onHintShown();
    if (auto target = TailScrollWindowModel::hintTarget(*current)) {
      const double start = current->pixels;
      animateTo(*target, 260, false, [this, start] { animateTo(start, 320, true, {}); });
    }
  }
  if (auto overflow = model_.overflowReport(*current); overflow && inputs_.onOverflowChanged) {
    inputs_.onOverflowChanged(*overflow);
  }
  updateHeight();
  holdReaderRow();
  applySnap();
}

void TailScrollWindow::holdReaderRow() {
  if (model_.following()) {
    held_.reset();
    return;
  }
  auto placeOf = [this](RowFrame& frame) -> std::optional<std::pair<double, double>> {
    if (!frame.get_mapped()) return std::nullopt;
    int x = 0, y = 0;
    if (!frame.translate_coordinates(*list_, 0, 0, x, y)) return std::nullopt;
    return std::pair<double, double>(y, y + frame.get_allocated_height());
  };
  // The list keeps its anchor row still by one correction; a row measured
  // after that one (a new row's real height) still moves what the reader
  // sees, which is put back here.
  if (held_ && !model_.userDriving() && animation_ == 0) {
    for (auto* frame : *frames_) {
      if (frame->key() != held_->key) continue;
      if (auto place = placeOf(*frame); place && std::abs(place->first - held_->y) >= 0.5) {
        list_->scrollBy(held_->y - place->first);
        scheduleAfterFrame();
        return;
      }
      break;
    }
  }
  held_.reset();
  for (auto* frame : *frames_) {
    auto place = placeOf(*frame);
    if (!place || place->second <= 0) continue;
    if (!held_ || place->first < held_->y) held_ = HeldRow{frame->key(), place->first};
  }
}

void TailScrollWindow::applySnap() {
  if (model_.snapping() || animation_ != 0 || model_.userDriving()) return;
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
  if (snap.trim) updateHeight();
  if (snap.scrollTo) {
    model_.setSnapping(true);
    animateTo(*snap.scrollTo, 120, false, [this] { model_.setSnapping(false); });
  }
}

void TailScrollWindow::setScrollPixels(double pixels) { list_->scrollBy(pixels - list_->scrollOffset()); }

void TailScrollWindow::stopAnimation() {
  if (animation_ == 0) return;
  remove_tick_callback(animation_);
  animation_ = 0;
  model_.setSnapping(false);
}

void TailScrollWindow::animateTo(double target, int milliseconds, bool overshoot, std::function<void()> done) {
  stopAnimation();
  const double from = list_->scrollOffset();
  const auto start = EventLoop::current().clock().monotonicNow();
  const auto length = std::chrono::milliseconds(milliseconds);
  animation_ = addLoopClockTick(*this, [this, from, target, start, length, overshoot,
                                        done = std::move(done)](MonoTime now) mutable {
    const double t = std::min(1.0, std::chrono::duration<double>(now - start) / std::chrono::duration<double>(length));
    setScrollPixels(from + (target - from) * (overshoot ? easeOutBack(t) : easeOutCubic(t)));
    if (t < 1) return true;
    animation_ = 0;
    if (done) done();
    return false;
  });
}

}  // namespace vessa::ui
