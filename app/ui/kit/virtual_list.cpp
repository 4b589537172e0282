#include "ui/kit/virtual_list.h"

#include <glibmm/main.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <utility>

#include "core/async/event_loop.h"
#include "ui/kit/frame_end.h"
#include "ui/kit/gdk_owned.h"
#include "ui/kit/pixel_cache.h"

namespace vessa::ui {

struct VirtualList::Row {
  Gtk::Widget* widget = nullptr;
  int index = 0;
  int width = -1;
  // The height the list last measured at `width`.
  int measuredHeight = -1;
  // Where it lies on the canvas.
  int placedY = 0;
};

// The clipped area the rows are placed in. It asks for no size of its own:
// the rows it holds are a window onto the list, not its content. The list
// gives it `spill` more on either side, so what rows draw outside themselves
// (a shadow) shows there, but ends at the list's top and bottom; it takes
// input only over the list.
//
// The rows sit on a tall canvas window that moves under the area as the
// list scrolls, so a scroll moves no row: the rows that stay are neither
// allocated nor painted again. The area keeps what it painted and paints
// only the band a scroll brings in and what its rows change.
class VirtualList::Viewport : public Gtk::Fixed {
 public:
  static constexpr int spill = 16;
  // The canvas is placed anew after about 16,000 pixels of scrolling. It
  // has no pixels of its own, but the X server takes window coordinates in
  // 16 bits: a canvas reaching further from its window would have the
  // server place what lies on it (accessible extents) wrongly.
  static constexpr int canvasHeight = 1 << 15;
  explicit Viewport(VirtualList& list) : Glib::ObjectBase("VessaVirtualListViewport"), list_(list) {
    set_has_window(true);
    add_events(Gdk::SCROLL_MASK | Gdk::SMOOTH_SCROLL_MASK);
    // Its size never follows its rows, so placing a row lays out the area
    // alone. Otherwise every row placed while scrolling re-allocates every
    // widget up to the window, and an overlay re-allocated raises and
    // repaints each of its layers whole: a list in the file dock repainted
    // the whole window each frame.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_container_set_resize_mode(GTK_CONTAINER(gobj()), GTK_RESIZE_QUEUE);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
  ~Viewport() override { pending_.disconnect(); }
  // The width of the list the rows fill.
  int rowWidth() const { return std::max(1, get_allocated_width() - 2 * spill); }

  // Puts a row on the canvas.
  void adopt(Gtk::Widget& row) {
    if (canvas_ != nullptr) gtk_widget_set_parent_window(row.gobj(), canvas_.get());
    put(row, spill, 0);
  }
  // Moves the canvas so that its rows lie `shift` lower than at scroll 0,
  // and answers where its top is in the area. A canvas that would no longer
  // cover the area is based anew around it.
  int placeCanvas(int shift) {
    // Unrealized, there is no canvas: rows lie in the area itself.
    if (canvas_ == nullptr) {
      based_ = true;
      base_ = -shift;
      canvasY_ = 0;
      return 0;
    }
    const int height = get_allocated_height();
    int top = shift + base_;
    if (!based_ || top > 0 || top + canvasHeight < height) {
      based_ = true;
      base_ = -(canvasHeight - height) / 2 - shift;
      top = shift + base_;
    }
    if (top != canvasY_) {
      canvasY_ = top;
      gdk_window_move(canvas_.get(), 0, canvasY_);
    }
    return canvasY_;
  }

 protected:
  void on_realize() override {
    Gtk::Fixed::on_realize();
    GdkWindowAttr attributes{};
    attributes.x = 0;
    attributes.y = canvasY_;
    attributes.width = std::max(1, get_allocated_width());
    attributes.height = canvasHeight;
    attributes.window_type = GDK_WINDOW_CHILD;
    attributes.wclass = GDK_INPUT_OUTPUT;
    attributes.visual = gtk_widget_get_visual(GTK_WIDGET(gobj()));
    attributes.event_mask = gtk_widget_get_events(GTK_WIDGET(gobj()));
    canvas_.reset(gdk_window_new(get_window()->gobj(), &attributes, GDK_WA_X | GDK_WA_Y | GDK_WA_VISUAL));
    gtk_widget_register_window(GTK_WIDGET(gobj()), canvas_.get());
    g_object_set_data(G_OBJECT(canvas_.get()), "vessa-viewport", this);
    gdk_window_set_invalidate_handler(canvas_.get(), [](GdkWindow* window, cairo_region_t* region) {
      if (auto* self = static_cast<Viewport*>(g_object_get_data(G_OBJECT(window), "vessa-viewport"))) {
        self->cache_.invalidate(region);
      }
    });
    for (auto* child : get_children()) gtk_widget_set_parent_window(child->gobj(), canvas_.get());
    gdk_window_show(canvas_.get());
    takeInputOverTheList();
  }
  void on_unrealize() override {
    cache_.clear();
    if (canvas_ != nullptr) {
      g_object_set_data(G_OBJECT(canvas_.get()), "vessa-viewport", nullptr);
      gtk_widget_unregister_window(GTK_WIDGET(gobj()), canvas_.get());
      canvas_.reset();
    }
    Gtk::Fixed::on_unrealize();
  }
  void on_map() override {
    cache_.invalidateAll();
    Gtk::Fixed::on_map();
  }
  void on_unmap() override {
    Gtk::Fixed::on_unmap();
    cache_.clear();
  }
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    if (canvas_ == nullptr) return Gtk::Fixed::on_draw(cr);
    cache_.draw(cr->cobj(), get_window()->gobj(), get_allocated_width(), get_allocated_height(), canvasY_,
                [this](cairo_t* target) { Gtk::Fixed::on_draw(Cairo::RefPtr<Cairo::Context>(new Cairo::Context(target))); });
    return false;
  }
  void get_preferred_height_vfunc(int& minimum, int& natural) const override { minimum = natural = 0; }
  void get_preferred_width_vfunc(int& minimum, int& natural) const override { minimum = natural = 0; }
  void on_size_allocate(Gtk::Allocation& allocation) override {
    bool resized = allocation.get_width() != width_ || allocation.get_height() != height_;
    width_ = allocation.get_width();
    height_ = allocation.get_height();
    Gtk::Fixed::on_size_allocate(allocation);
    // Rows for a new size are built inside its allocation and allocated
    // with it, so that its frame already shows them; a row's own change of
    // height waits for the idle below.
    if (resized) {
      list_.relayout();
      Gtk::Fixed::on_size_allocate(allocation);
    }
    if (canvas_ != nullptr && gdk_window_get_width(canvas_.get()) != std::max(1, width_)) {
      gdk_window_resize(canvas_.get(), std::max(1, width_), canvasHeight);
    }
    takeInputOverTheList();
    // A row that changed its own height (text laid out a frame late) is
    // here before the list hears of it: lay out for it as for a resize.
    if (list_.takeRowResizes()) {
      // Laid out after this allocation ends: moving rows now would queue a
      // resize inside one.
      pending_.disconnect();
      pending_ = Glib::signal_idle().connect(
          [this] {
            list_.relayout();
            return false;
          },
          Glib::PRIORITY_HIGH_IDLE + 15);
    }
  }
  bool on_scroll_event(GdkEventScroll* event) override { return list_.onScroll(event); }

 private:
  void takeInputOverTheList() {
    auto window = get_window();
    if (!get_realized() || !window) return;
    window->input_shape_combine_region(
        Cairo::Region::create(Cairo::RectangleInt{spill, 0, rowWidth(), get_allocated_height()}), 0, 0);
    if (canvas_ == nullptr) return;
    const cairo_rectangle_int_t lane{spill, 0, rowWidth(), canvasHeight};
    gdk_window_input_shape_combine_region(canvas_.get(), Cairo::Region::create(lane)->cobj(), 0, 0);
  }

  VirtualList& list_;
  int width_ = -1, height_ = -1;
  sigc::connection pending_;
  GdkChildWindowPtr canvas_;
  // The canvas's top in the area, and where it is at scroll 0.
  int canvasY_ = 0;
  int base_ = 0;
  bool based_ = false;
  PixelCache cache_;
};

VirtualList::VirtualList(Rows rows, Options options)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL),
      rows_(std::move(rows)),
      options_(options),
      extents_(options.estimatedExtent),
      anchoring_(rows_.keyForIndex, rows_.indexForKey),
      viewport_(std::make_unique<Viewport>(*this)),
      adjustment_(Gtk::Adjustment::create(0, 0, 0)),
      scrollbar_(adjustment_, Gtk::ORIENTATION_VERTICAL) {
  if (options_.reversed) scrollbar_.set_inverted(false);
  // Pressed, the scrollbar is the reader's drag until released.
  scrollbar_.signal_button_press_event().connect(
      [this](GdkEventButton*) {
        stopAnimation(true);
        gesture_ = Gesture::scrollbar;
        return false;
      },
      false);
  scrollbar_.signal_button_release_event().connect(
      [this](GdkEventButton*) {
        if (gesture_ == Gesture::scrollbar) endGesture();
        markBarHovered();
        return false;
      },
      false);
  if (options_.overlayScrollbar) {
    scrollbar_.get_style_context()->add_class("overlay-indicator");
    scrollbarWindow_.add_events(Gdk::ENTER_NOTIFY_MASK | Gdk::LEAVE_NOTIFY_MASK);
    scrollbarWindow_.signal_enter_notify_event().connect([this](GdkEventCrossing*) {
      pointerOverBar_ = true;
      markBarHovered();
      return false;
    });
    scrollbarWindow_.signal_leave_notify_event().connect([this](GdkEventCrossing* event) {
      // The slider's own grab moves the pointer out of the window, not off the bar.
      if (event->mode != GDK_CROSSING_NORMAL) return false;
      pointerOverBar_ = false;
      markBarHovered();
      return false;
    });
  }
  pack_start(*viewport_, Gtk::PACK_EXPAND_WIDGET);
  // In a window of its own made after the viewport's, so stacked over what
  // rows spill to the right.
  scrollbarWindow_.set_visible_window(true);
  scrollbarWindow_.add(scrollbar_);
  pack_start(scrollbarWindow_, Gtk::PACK_SHRINK);
  adjustment_->signal_value_changed().connect([this] { onAdjustmentChanged(); });
  get_accessible()->set_role(Atk::ROLE_LIST);
  show_all();
  // Until a layout finds something to scroll.
  if (options_.overlayScrollbar) scrollbarWindow_.hide();
}

void VirtualList::markBarHovered() {
  if (!options_.overlayScrollbar) return;
  auto style = scrollbar_.get_style_context();
  if (pointerOverBar_ || gesture_ == Gesture::scrollbar) {
    style->add_class("hovering");
  } else {
    style->remove_class("hovering");
  }
}

void VirtualList::on_size_allocate(Gtk::Allocation& allocation) {
  // Placed here rather than by the box, which would hand the viewport a
  // second, narrower width on every pass.
  set_allocation(allocation);
  const int barWidth = scrollbarWidthWithin(allocation.get_width());
  const int listWidth = allocation.get_width() - scrollbarLaneWithin(allocation.get_width());
  Gtk::Allocation bar(allocation.get_x() + allocation.get_width() - barWidth, allocation.get_y(), barWidth,
                      allocation.get_height());
  scrollbarWindow_.size_allocate(bar);
  const int spill = Viewport::spill;
  viewport_->size_allocate(
      Gtk::Allocation(allocation.get_x() - spill, allocation.get_y(), listWidth + 2 * spill, allocation.get_height()));
  Gtk::Allocation clip = viewport_->get_clip();
  clip.join(scrollbarWindow_.get_clip());
  set_clip(clip);
}

bool VirtualList::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  if (!paintedRows_ && !built_.empty()) {
    paintedRows_ = true;
    scheduleCacheFill();
  }
  propagate_draw(*viewport_, cr);
  propagate_draw(scrollbarWindow_, cr);
  return false;
}

VirtualList::~VirtualList() {
  cacheFill_.disconnect();
  promoteRetired_.disconnect();
  if (animationTick_ != 0) remove_tick_callback(animationTick_);
}

void VirtualList::letGo(Row& row) { letGo_.release(*viewport_, *row.widget); }

namespace {

// About two screens of rows: what one frame of a fast scroll lets go of.
constexpr std::size_t kSpareRowLimit = 64;

}  // namespace

void VirtualList::retire(Row& row) {
  // A row the caller built unmanaged stays the caller's.
  if (!rows_.rebind || !row.widget->is_managed_() || retired_.size() + spare_.size() >= kSpareRowLimit) {
    letGo(row);
    return;
  }
  row.widget->hide();
  retired_.push_back(row.widget);
  if (promoteRetired_.connected()) return;
  // Before the cache fill and the next frame, after the handler that
  // changed the list.
  promoteRetired_ = Glib::signal_idle().connect(
      [this] {
        spare_.insert(spare_.end(), retired_.begin(), retired_.end());
        retired_.clear();
        return false;
      },
      Glib::PRIORITY_HIGH_IDLE);
}

Gtk::Widget* VirtualList::rebindSpare(int index) {
  for (auto it = spare_.rbegin(); it != spare_.rend(); ++it) {
    Gtk::Widget* widget = *it;
    if (!rows_.rebind(*widget, index)) continue;
    spare_.erase(std::next(it).base());
    return widget;
  }
  return nullptr;
}

namespace {

// A wheel that sends no stop event has come to rest after this.
constexpr auto wheelRestDelay = std::chrono::milliseconds(150);

}  // namespace

std::string VirtualList::keyOf(int index) const {
  if (rows_.keyForIndex) {
    if (auto key = rows_.keyForIndex(index)) return "k" + *key;
  }
  return "#" + std::to_string(index);
}

bool VirtualList::takeRowResizes() {
  bool resized = false;
  for (auto& [key, row] : built_) {
    if (row->width <= 0 || row->measuredHeight < 0) continue;
    int minimum = 0, natural = 0;
    row->widget->get_preferred_height_for_width(row->width, minimum, natural);
    // Taken once: a row kept alive out of view is not measured again, and
    // must not ask for layout after layout.
    if (natural != row->measuredHeight) {
      row->measuredHeight = natural;
      resized = true;
    }
  }
  return resized;
}

double VirtualList::viewportExtent() const { return viewport_->get_allocated_height(); }

int VirtualList::scrollbarWidthWithin(int width) const {
  int barWidth = 0, natural = 0;
  if (scrollbarWindow_.get_visible()) scrollbarWindow_.get_preferred_width(barWidth, natural);
  return std::clamp(barWidth, 0, std::max(0, width));
}

int VirtualList::scrollbarLaneWithin(int width) const {
  return options_.overlayScrollbar ? 0 : scrollbarWidthWithin(width);
}

int VirtualList::rowWidthAt(int width) const { return std::max(1, width - scrollbarLaneWithin(width)); }

double VirtualList::maxScroll() const {
  return std::max(0.0, extents_.total() + 2 * options_.padding - viewportExtent());
}

void VirtualList::setItemCount(int count) {
  extents_.setItemCount(static_cast<std::size_t>(std::max(0, count)));
  // Rows move to their key's new index; rows without a key, or whose key is
  // gone, are built again when in view.
  for (auto it = built_.begin(); it != built_.end();) {
    auto& row = *it->second;
    std::optional<int> index;
    if (it->first[0] == 'k' && rows_.indexForKey) index = rows_.indexForKey(it->first.substr(1));
    if (index && *index >= 0 && *index < count) {
      row.index = *index;
      row.width = -1;
      ++it;
    } else {
      retire(row);
      it = built_.erase(it);
    }
  }
  relayout();
}

void VirtualList::rowChanged(int index) {
  for (auto it = built_.begin(); it != built_.end(); ++it) {
    if (it->second->index != index) continue;
    if (holdsFocusOrSelection(*it->second->widget)) {
      it->second->width = -1;
    } else {
      letGo(*it->second);
      built_.erase(it);
    }
    break;
  }
  relayout();
}

void VirtualList::setFollowing(bool following) {
  following_ = following;
  anchoring_.setFollowing(following);
  relayout();
}

void VirtualList::setSelection(std::optional<int> index, std::optional<std::string> key) {
  selectedIndex_ = index;
  selectionKey_ = key;
  if (centering_.select(std::move(key), index)) scheduleCentering();
}

namespace {

constexpr char keptAliveKey[] = "vessa-virtual-list-keep-alive";

}  // namespace

void VirtualList::keepAlive(Gtk::Widget& inside, bool keep) {
  g_object_set_data(G_OBJECT(inside.gobj()), keptAliveKey, keep ? GINT_TO_POINTER(1) : nullptr);
}

bool VirtualList::holdsFocusOrSelection(Gtk::Widget& widget) const {
  if (auto* window = dynamic_cast<const Gtk::Window*>(get_toplevel())) {
    if (auto* focus = const_cast<Gtk::Window*>(window)->get_focus()) {
      if (focus == &widget || focus->is_ancestor(widget)) return true;
    }
  }
  // Selected text in a row would be lost with the row.
  std::vector<Gtk::Widget*> pending{&widget};
  while (!pending.empty()) {
    auto* current = pending.back();
    pending.pop_back();
    if (g_object_get_data(G_OBJECT(current->gobj()), keptAliveKey) != nullptr) return true;
    if (auto* label = dynamic_cast<Gtk::Label*>(current)) {
      int start = 0, end = 0;
      if (label->get_selectable() && label->get_selection_bounds(start, end) && start != end) return true;
    }
    if (auto* container = dynamic_cast<Gtk::Container*>(current)) {
      for (auto* child : container->get_children()) pending.push_back(child);
    }
  }
  return false;
}

void VirtualList::setPadding(double padding) {
  if (options_.padding == padding) return;
  options_.padding = padding;
  relayout();
  updateAdjustment();
}

void VirtualList::relayout() {
  if (inLayout_ || viewportExtent() <= 0 || viewport_->rowWidth() <= 1) return;
  inLayout_ = true;
  layoutPass();
  inLayout_ = false;
  publishScroll();
}

void VirtualList::publishScroll() {
  const auto metrics = scrollMetrics();
  if (publishedMetrics_ && publishedMetrics_->maxExtent == metrics.maxExtent &&
      publishedMetrics_->viewportExtent == metrics.viewportExtent && publishedOffset_ == metrics.offset) {
    return;
  }
  const bool moved = publishedOffset_ != metrics.offset;
  const bool resized = !publishedMetrics_ || publishedMetrics_->maxExtent != metrics.maxExtent ||
                       publishedMetrics_->viewportExtent != metrics.viewportExtent;
  publishedOffset_ = metrics.offset;
  publishedMetrics_ = metrics;
  if (resized) metricsChanged_.emit(metrics);
  if (moved) notify(ScrollNotificationKind::update);
}

void VirtualList::notify(ScrollNotificationKind kind, bool drag, ScrollDirection direction) {
  ScrollNotification notification;
  notification.kind = kind;
  notification.drag = drag;
  notification.direction = direction;
  notification.metrics = scrollMetrics();
  scrollNotification_.emit(notification);
}

namespace {

constexpr Duration fillTimePerTurn = std::chrono::milliseconds(2);

}  // namespace

void VirtualList::layoutPass() {
  const double viewport = viewportExtent();
  const double pad = options_.padding;
  // Built at once: the view. Kept, and built while filling: the cache extent
  // both ways and a view more the way the scroll went.
  auto rangeWithin = [&](bool cached) -> std::pair<int, int> {
    const double cache = cached ? options_.cacheExtent : 0;
    const double ahead = cached ? viewport : 0;
    auto first = extents_.indexAt(scrollOffset_ - pad - cache - (heading_ < 0 ? ahead : 0));
    auto last = extents_.indexAt(scrollOffset_ + viewport - pad + cache + (heading_ > 0 ? ahead : 0));
    if (!first || !last) return {0, -1};
    return {static_cast<int>(*first), static_cast<int>(*last)};
  };
  auto range = [&] { return rangeWithin(filling_); };
  if (filling_) fillUntil_ = EventLoop::current().clock().monotonicNow() + fillTimePerTurn;
  builtWhileFilling_ = false;
  auto jumpOffset = [&](const Jump& jump) {
    double leading = pad + extents_.offsetOf(static_cast<std::size_t>(jump.index));
    return leading + jump.alignment * extents_.extentOf(static_cast<std::size_t>(jump.index)) - jump.viewportOffset;
  };
  for (int pass = 0; pass < 4; ++pass) {
    if (following_) scrollOffset_ = options_.reversed ? 0 : maxScroll();
    if (jump_) scrollOffset_ = jumpOffset(*jump_);
    scrollOffset_ = std::clamp(scrollOffset_, 0.0, maxScroll());
    // Building rows measures them, which moves the estimates (and a jump's
    // target with them): settle the range on what was just measured. Rows
    // are let go only once the range is final, so none is built twice.
    for (int settle = 0; settle < 4; ++settle) {
      const int first = range().first;
      double before = extents_.total();
      // The range's end moves as each built row replaces its estimate, so a
      // row past it is never built only to be let go.
      syncRows(first, [&] { return range().second; });
      if (jump_) scrollOffset_ = std::clamp(jumpOffset(*jump_), 0.0, maxScroll());
      if (extents_.total() == before) break;
    }
    if (jump_) {
      // A jump places its row by its own rule; the next pass anchors anew.
      jump_.reset();
      anchoring_.forget();
    }
    std::vector<LaidOutRow> laidOut;
    laidOut.reserve(built_.size());
    for (const auto& [key, row] : built_) {
      laidOut.push_back({row->index, extents_.offsetOf(row->index), extents_.extentOf(row->index)});
    }
    std::sort(laidOut.begin(), laidOut.end(), [](const auto& a, const auto& b) { return a.index < b.index; });
    AnchoringPass info{scrollOffset_, viewport, viewport, pad, extents_.total() + 2 * pad, laidOut};
    auto correction = anchoring_.layout(info);
    if (!correction) break;
    scrollOffset_ += *correction;
  }
  if (scrollOffset_ != laidOutOffset_) heading_ = scrollOffset_ > laidOutOffset_ ? 1 : -1;
  laidOutOffset_ = scrollOffset_;
  auto [first, last] = rangeWithin(true);
  prune(first, last);
  place();
  updateAdjustment();
  cacheMissing_ = false;
  for (int index = first; index <= last && !cacheMissing_; ++index) cacheMissing_ = !built_.contains(keyOf(index));
  if (cacheMissing_) scheduleCacheFill();
}

void VirtualList::scheduleCacheFill() {
  if (!paintedRows_ || cacheFill_.connected()) return;
  // Below drawing, so a frame due goes first; a few milliseconds a turn
  // (one row at least), so a frame waits for little more than one row.
  cacheFill_ = Glib::signal_idle().connect(
      [this] {
        const auto before = built_.size();
        filling_ = true;
        cacheMissing_ = false;
        relayout();
        filling_ = false;
        // A row that builds nothing, or a list with no room, ends it.
        return cacheMissing_ && built_.size() > before;
      },
      Glib::PRIORITY_DEFAULT_IDLE);
}

void VirtualList::prune(int first, int last) {
  for (auto it = built_.begin(); it != built_.end();) {
    auto& row = *it->second;
    bool inRange = row.index >= first && row.index <= last;
    if (!inRange && !holdsFocusOrSelection(*row.widget)) {
      retire(row);
      it = built_.erase(it);
    } else {
      ++it;
    }
  }
}

void VirtualList::syncRows(int first, const std::function<int()>& last) {
  const int width = viewport_->rowWidth();
  for (int index = first; index <= last(); ++index) {
    auto key = keyOf(index);
    auto found = built_.find(key);
    if (found == built_.end()) {
      if (filling_ && builtWhileFilling_ && EventLoop::current().clock().monotonicNow() >= fillUntil_) continue;
      auto row = std::make_unique<Row>();
      row->index = index;
      if (rows_.rebind && !spare_.empty()) row->widget = rebindSpare(index);
      // A kept row still lies where it was.
      if (row->widget != nullptr) row->placedY = std::numeric_limits<int>::min();
      if (row->widget == nullptr) {
        row->widget = rows_.build(index);
        if (row->widget == nullptr) continue;
        row->widget->get_accessible()->set_role(Atk::ROLE_LIST_ITEM);
        viewport_->adopt(*row->widget);
      }
      if (filling_) builtWhileFilling_ = true;
      // The row only: what its view hid stays hidden.
      row->widget->show();
      found = built_.emplace(key, std::move(row)).first;
    }
    auto& row = *found->second;
    if (row.width != width) {
      // Full width; a height the row asked for stays.
      int requestedWidth = -1, requestedHeight = -1;
      row.widget->get_size_request(requestedWidth, requestedHeight);
      row.widget->set_size_request(width, requestedHeight);
      row.width = width;
    }
    int minimum = 0, natural = 0;
    row.widget->get_preferred_height_for_width(width, minimum, natural);
    row.measuredHeight = natural;
    extents_.measure(static_cast<std::size_t>(index), natural);
  }
}

void VirtualList::place() {
  const double viewport = viewportExtent();
  const double total = extents_.total();
  const double gap = options_.center ? centeringGap(total + 2 * options_.padding, viewport) : 0;
  // Rows keep their place on the canvas; the scroll moves the canvas.
  const int shift = static_cast<int>(std::lround(options_.reversed ? scrollOffset_ : -scrollOffset_));
  const int canvasY = viewport_->placeCanvas(shift);
  std::vector<int> displayed;
  for (const auto& [key, row] : built_) {
    const double start = options_.padding + gap + extents_.offsetOf(row->index);
    const double extent = extents_.extentOf(row->index);
    // Where the row lies at scroll 0, then on the canvas.
    const double atRest = options_.reversed ? viewport - start - extent : start;
    const int y = static_cast<int>(std::lround(atRest)) + shift - canvasY;
    // Moving a row asks for a layout even when it stays put.
    if (y != row->placedY) {
      viewport_->move(*row->widget, Viewport::spill, y);
      row->placedY = y;
    }
    const double leading = start - scrollOffset_;
    if (leading + extent > 0 && leading < viewport) displayed.push_back(row->index);
  }
  std::sort(displayed.begin(), displayed.end());
  if (displayed != displayed_) {
    displayed_ = std::move(displayed);
    displayedChanged_.emit();
  }
}

void VirtualList::updateAdjustment() {
  const double viewport = viewportExtent();
  const double upper = std::max(viewport, extents_.total() + 2 * options_.padding);
  const double value = options_.reversed ? upper - viewport - scrollOffset_ : scrollOffset_;
  settingAdjustment_ = true;
  adjustment_->configure(value, 0, upper, std::pow(std::max(viewport, 1.0), 2.0 / 3.0), viewport * 0.9, viewport);
  settingAdjustment_ = false;
  // Over the rows, it moves none of them: shown or hidden within the layout.
  if (options_.overlayScrollbar) scrollbarWindow_.set_visible(maxScroll() > 0);
}

void VirtualList::onAdjustmentChanged() {
  if (settingAdjustment_ || inLayout_) return;
  double value = adjustment_->get_value();
  double upper = adjustment_->get_upper();
  // Moved without a press (the keyboard on the scrollbar): a gesture of its own.
  const bool alone = gesture_ == Gesture::none;
  userScroll(options_.reversed ? upper - viewportExtent() - value : value, gesture_ == Gesture::scrollbar);
  if (alone) endGesture();
}

bool VirtualList::onScroll(GdkEventScroll* event) {
  double dy = 0;
  if (event->direction == GDK_SCROLL_SMOOTH) {
    dy = event->delta_y;
  } else if (event->direction == GDK_SCROLL_UP) {
    dy = -1;
  } else if (event->direction == GDK_SCROLL_DOWN) {
    dy = 1;
  } else {
    return false;
  }
  double step = std::pow(std::max(viewportExtent(), 1.0), 2.0 / 3.0);
  // A touchpad's fingers drag the content.
  const bool drag = gdk_device_get_source(gdk_event_get_source_device(reinterpret_cast<GdkEvent*>(event))) ==
                    GDK_SOURCE_TOUCHPAD;
  if (gesture_ == Gesture::none) gesture_ = Gesture::wheel;
  // Wheel down shows what is below: later rows, or earlier ones reversed.
  if (dy != 0) userScroll(scrollOffset_ + (options_.reversed ? -dy : dy) * step, drag);
  if (gesture_ != Gesture::wheel) return true;
  if (event->direction == GDK_SCROLL_SMOOTH && event->is_stop) {
    endGesture();
  } else {
    wheelRest_ = Timer::oneShot(wheelRestDelay, [this] { endGesture(); });
  }
  return true;
}

void VirtualList::scrollBy(double delta) {
  const bool alone = gesture_ == Gesture::none;
  userScroll(scrollOffset_ + delta, false);
  if (alone) endGesture();
}

void VirtualList::userScroll(double offset, bool drag) {
  // Before the reader's move is told: whoever waits on the animation acts
  // first, and the gesture is the newest word.
  stopAnimation(true);
  if (gesture_ == Gesture::none) gesture_ = Gesture::wheel;
  if (!gestureStarted_) {
    gestureStarted_ = true;
    notify(ScrollNotificationKind::start, drag);
  }
  const double target = std::clamp(offset, 0.0, maxScroll());
  if (target != scrollOffset_) {
    notify(ScrollNotificationKind::user, false, target > scrollOffset_ ? ScrollDirection::reverse : ScrollDirection::forward);
  }
  setScroll(offset, true);
}

void VirtualList::endGesture() {
  wheelRest_.cancel();
  const bool started = gestureStarted_;
  gesture_ = Gesture::none;
  gestureStarted_ = false;
  if (!started) return;
  notify(ScrollNotificationKind::user, false, ScrollDirection::idle);
  notify(ScrollNotificationKind::end);
}

void VirtualList::stopAnimation(bool byUser) {
  if (animationTick_ == 0) return;
  remove_tick_callback(animationTick_);
  animationTick_ = 0;
  if (byUser) centering_.scrollFailed();
  if (auto done = std::exchange(animationDone_, nullptr)) done();
}

void VirtualList::setScroll(double offset, bool byUser) {
  if (byUser) {
    centering_.userScrolled();
    stopAnimation(true);
  }
  scrollOffset_ = std::clamp(offset, 0.0, maxScroll());
  relayout();
}

Gtk::Widget* VirtualList::builtRow(int index) const {
  for (const auto& [key, row] : built_) {
    if (row->index == index) return row->widget;
  }
  return nullptr;
}

bool VirtualList::isDisplayed(int index) const {
  return std::binary_search(displayed_.begin(), displayed_.end(), index);
}

SelectedRowPlace VirtualList::placeOf(int index) const {
  SelectedRowPlace place;
  place.viewportExtent = viewportExtent();
  if (!isDisplayed(index)) return place;
  double gap = options_.center ? centeringGap(extents_.total() + 2 * options_.padding, place.viewportExtent) : 0;
  place.displayed = true;
  place.leadingMargin = options_.padding + gap + extents_.offsetOf(index) - scrollOffset_;
  place.extent = extents_.extentOf(index);
  return place;
}

void VirtualList::jumpTo(int index, double alignment, double viewportOffset) {
  if (index < 0 || index >= itemCount()) return;
  jump_ = Jump{index, alignment, viewportOffset};
  relayout();
}

void VirtualList::animateTo(int index, double alignment, double viewportOffset, int milliseconds) {
  animateTo(index, alignment, viewportOffset, milliseconds, nullptr);
}

void VirtualList::animateTo(int index, double alignment, double viewportOffset, int milliseconds,
                            std::function<void()> done) {
  if (index < 0 || index >= itemCount()) {
    if (done) done();
    return;
  }
  // Aimed anew on every frame: rows measured on the way move the target.
  animateToward(
      [this, index, alignment, viewportOffset] {
        const double leading = options_.padding + extents_.offsetOf(index);
        return leading + alignment * extents_.extentOf(index) - viewportOffset;
      },
      milliseconds, std::move(done));
}

void VirtualList::animateToOffset(double offset, int milliseconds, std::function<void()> done) {
  if (milliseconds <= 0) {
    stopAnimation(false);
    setScroll(offset, false);
    if (done) done();
    return;
  }
  animateToward([offset] { return offset; }, milliseconds, std::move(done));
}

void VirtualList::animateToward(std::function<double()> target, int milliseconds, std::function<void()> done) {
  stopAnimation(false);
  const double from = scrollOffset_;
  const auto start = EventLoop::current().clock().monotonicNow();
  const auto length = std::chrono::milliseconds(std::max(1, milliseconds));
  animationDone_ = std::move(done);
  animationTick_ = addLoopClockTick(*this, [this, from, target = std::move(target), start, length](MonoTime now) {
    auto elapsed = now - start;
    double t = std::min(1.0, std::chrono::duration<double>(elapsed) / std::chrono::duration<double>(length));
    double eased = 1 - (1 - t) * (1 - t) * (1 - t);
    const double to = std::clamp(target(), 0.0, maxScroll());
    scrollOffset_ = std::clamp(from + (to - from) * eased, 0.0, maxScroll());
    relayout();
    if (t < 1) return true;
    // The rows built at the end measure what lies before the target and so
    // move it: land where it settles.
    for (int settle = 0; settle < 4; ++settle) {
      const double settled = std::clamp(target(), 0.0, maxScroll());
      if (std::abs(settled - scrollOffset_) < 0.5) break;
      scrollOffset_ = settled;
      relayout();
    }
    animationTick_ = 0;
    if (centering_.scrolled(scrollOffset_)) scheduleCentering();
    if (auto finished = std::exchange(animationDone_, nullptr)) finished();
    return false;
  });
}

ScrollMetrics VirtualList::scrollMetrics() const {
  return ScrollMetrics{scrollOffset_, 0, maxScroll(), viewportExtent()};
}

bool VirtualList::hasScrollPosition() const { return viewportExtent() > 0 && viewport_->rowWidth() > 1; }

void VirtualList::scheduleCentering() {
  if (centeringScheduled_) return;
  centeringScheduled_ = true;
  // Two frames on: the first lays the new content out, the second shows it
  // measured; attempts come no closer together.
  afterNextFrame(*this, [weak = weak_.weakRef()] {
    auto* self = weak.get();
    if (self == nullptr) return;
    afterNextFrame(*self, [weak] {
      auto* list = weak.get();
      if (list == nullptr) return;
      list->centeringScheduled_ = false;
      list->runCentering();
    });
  });
}

void VirtualList::runCentering() {
  if (!selectedIndex_) return;
  relayout();
  auto scroll = centering_.attempt(itemCount(), placeOf(*selectedIndex_), scrollOffset_);
  if (!scroll) return;
  const double half = viewportExtent() / 2;
  if (scroll->animate) {
    animateTo(scroll->index, 0.5, half, 300);
    return;
  }
  jumpTo(scroll->index, 0.5, half);
  if (centering_.scrolled(scrollOffset_)) scheduleCentering();
}

std::optional<int> VirtualList::focusedIndex() const {
  const auto* window = dynamic_cast<const Gtk::Window*>(get_toplevel());
  if (window == nullptr) return std::nullopt;
  const auto* focus = const_cast<Gtk::Window*>(window)->get_focus();
  if (focus == nullptr) return std::nullopt;
  for (const auto& [key, row] : built_) {
    if (focus == row->widget || focus->is_ancestor(*row->widget)) return row->index;
  }
  return std::nullopt;
}

bool VirtualList::moveFocus(int step) {
  const auto current = focusedIndex();
  if (!current) return false;
  // Reversed, row 0 sits at the bottom: down the screen is down the indexes.
  const int direction = (options_.reversed ? -step : step) < 0 ? -1 : 1;
  int target = *current + (options_.reversed ? -step : step);
  // Dividers and hints take no focus: the next row that does.
  for (; target >= 0 && target < itemCount(); target += direction) {
    if (!isDisplayed(target) || builtRow(target) == nullptr) jumpTo(target, 0.5, viewportExtent() / 2);
    auto* row = builtRow(target);
    if (row == nullptr) return false;
    const bool focused =
        row->get_can_focus() ? (row->grab_focus(), true)
                             : row->child_focus(step > 0 ? Gtk::DIR_TAB_FORWARD : Gtk::DIR_TAB_BACKWARD);
    if (!focused) continue;
    if (!isDisplayed(target)) jumpTo(target, 0.5, viewportExtent() / 2);
    return true;
  }
  return false;
}

bool VirtualList::on_key_press_event(GdkEventKey* event) {
  if ((event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SHIFT_MASK)) == 0) {
    switch (event->keyval) {
      case GDK_KEY_Up:
      case GDK_KEY_KP_Up:
        if (moveFocus(-1)) return true;
        break;
      case GDK_KEY_Down:
      case GDK_KEY_KP_Down:
        if (moveFocus(1)) return true;
        break;
      case GDK_KEY_Return:
      case GDK_KEY_KP_Enter:
        if (const auto index = focusedIndex()) {
          if (auto* row = builtRow(*index); row != nullptr && row->activate()) return true;
        }
        break;
      default:
        break;
    }
  }
  return Gtk::Box::on_key_press_event(event);
}

}  // namespace vessa::ui
