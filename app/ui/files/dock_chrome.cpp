#include "ui/files/dock_chrome.h"

#include <glibmm/main.h>

#include <algorithm>
#include <cmath>

#include "core/async/event_loop.h"
#include "domain/kit/animation_curves.h"
#include "ui/kit/frame_end.h"
#include "ui/ui_scale/ui_scale_scope.h"

namespace vessa::ui {

namespace {
constexpr double kMoveSeconds = 0.2;
}  // namespace

// Swallows the presses over its area, so only the barrier outside it parks,
// clips the pane to the frame's rounded shape and draws the border over it.
class DockChrome::Panel : public Gtk::EventBox {
 public:
  explicit Panel(const DockChromeFrame& frame) : frame_(frame) {
    set_visible_window(true);
    set_halign(Gtk::ALIGN_START);
    set_valign(Gtk::ALIGN_START);
  }

 protected:
  bool on_button_press_event(GdkEventButton*) override { return true; }
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    DockChromeFrame local = frame_;
    local.box.x = 0;
    local.box.y = 0;
    cr->save();
    dockChromePath(cr->cobj(), local);
    cr->clip();
    Gtk::EventBox::on_draw(cr);
    cr->restore();
    paintDockChromeBorder(cr->cobj(), local);
    return true;
  }

 private:
  const DockChromeFrame& frame_;
};

// Fills the frame and holds the panel at its box, in a window of its own
// that takes the pointer over the box only. Beneath a pass-through window
// GDK goes on from the first window that takes the pointer with the
// pass-through one's coordinates: that window must lie at the frame's
// origin, or every press lands as far off as it lies. The panel has a
// window of its own too: a widget drawn in this one would clear its input
// shape when realized.
class DockChrome::PanelArea : public Gtk::EventBox {
 public:
  PanelArea(Panel& panel, const DockChromeFrame& frame) : frame_(frame) {
    set_visible_window(true);
    add(panel);
  }

  void takeInputOverTheBox() {
    const auto& box = frame_.box;
    const Cairo::RectangleInt rect{static_cast<int>(std::lround(box.x)), static_cast<int>(std::lround(box.y)),
                                   static_cast<int>(std::lround(std::max(0.0, box.width))),
                                   static_cast<int>(std::lround(std::max(0.0, box.height)))};
    input_shape_combine_region(Cairo::Region::create(rect));
  }

 protected:
  // A parked sheet's window goes; the one made when it comes back takes
  // the pointer everywhere until shaped again.
  void on_realize() override {
    Gtk::EventBox::on_realize();
    takeInputOverTheBox();
  }

 private:
  const DockChromeFrame& frame_;
};

DockChrome::DockChrome(Gtk::Widget& pane, std::function<AppTheme()> theme, std::function<void()> onBarrierTap)
    : theme_(std::move(theme)),
      onBarrierTap_(std::move(onBarrierTap)),
      panel_(std::make_unique<Panel>(frame_)),
      area_(std::make_unique<PanelArea>(*panel_, frame_)) {
  set_name("dock-chrome");
  barrier_.set_visible_window(false);
  barrier_.set_name("dock-chrome-barrier");
  barrier_.signal_button_press_event().connect([this](GdkEventButton* event) {
    if (event->button == GDK_BUTTON_PRIMARY && dockBarrierTakesTaps(presentation_) && onBarrierTap_) {
      onBarrierTap_();
    }
    return true;
  });
  add_overlay(barrier_);
  set_overlay_pass_through(barrier_, true);
  barrier_.set_no_show_all(true);
  panel_->set_name("dock-chrome-panel");
  paneLayout_.pack_start(pane, Gtk::PACK_EXPAND_WIDGET);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_container_set_resize_mode(GTK_CONTAINER(paneLayout_.gobj()), GTK_RESIZE_QUEUE);
  G_GNUC_END_IGNORE_DEPRECATIONS
  panel_->add(paneLayout_);
  add_overlay(*area_);
  // Only the area's own window takes the pointer, over the box.
  set_overlay_pass_through(*area_, true);
  area_->takeInputOverTheBox();
  area_->show_all();
}

DockChrome::~DockChrome() {
  // Gone already when its window was destroyed first.
  if (gobj() == nullptr) return;
  if (tick_ != 0) remove_tick_callback(tick_);
  // The pane is its caller's: it outlives this frame.
  for (auto* child : paneLayout_.get_children()) paneLayout_.remove(*child);
  if (panel_->get_child() != nullptr) panel_->remove();
  if (panel_->get_parent() == area_.get()) area_->remove();
  if (area_->get_parent() == this) Gtk::Container::remove(*area_);
}

Gtk::EventBox& DockChrome::panel() { return *panel_; }

void DockChrome::setPresentation(FileDockGeometry geometry, bool fullscreen, std::optional<KitRect> composerRect) {
  const auto presentation = dockChromePresentation(geometry, fullscreen);
  if (presentation == presentation_ && composerRect == composerRect_ && placed_) return;
  presentation_ = presentation;
  composerRect_ = composerRect;
  barrier_.set_visible(dockBarrierTakesTaps(presentation_));
  if (placed_) moveToTarget();
}

DockChromeFrame DockChrome::target() const {
  const double scale = UiScaleScope::factorOf(*this);
  const auto window = UiScaleScope::metricsOf(*this, get_allocated_width(), get_allocated_height());
  std::optional<KitRect> rect;
  if (composerRect_) {
    rect = KitRect{composerRect_->x / scale, composerRect_->y / scale, composerRect_->width / scale,
                   composerRect_->height / scale};
  }
  return scaled(dockChromeFrame(presentation_, window, rect, theme_()), scale);
}

void DockChrome::place(const DockChromeFrame& frame) {
  frame_ = frame;
  panel_->set_margin_start(static_cast<int>(std::lround(frame.box.x)));
  panel_->set_margin_top(static_cast<int>(std::lround(frame.box.y)));
  panel_->set_size_request(static_cast<int>(std::lround(std::max(0.0, frame.box.width))),
                          static_cast<int>(std::lround(std::max(0.0, frame.box.height))));
  area_->takeInputOverTheBox();
  queue_draw();
}

void DockChrome::moveToTarget() {
  if (tick_ != 0) remove_tick_callback(tick_);
  from_ = frame_;
  const auto start = EventLoop::current().clock().monotonicNow();
  tick_ = addLoopClockTick(*this, [this, start](MonoTime now) {
    double t = std::chrono::duration<double>(now - start).count() / kMoveSeconds;
    t = std::clamp(t, 0.0, 1.0);
    place(interpolate(from_, target(), easeOutCubic(t)));
    if (t < 1) return true;
    tick_ = 0;
    return false;
  });
}

bool DockChrome::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const int width = get_allocated_width(), height = get_allocated_height();
  if (auto window = get_window(); window && width > 0 && height > 0) {
    if (!backdrop_ || !(backdropFrame_ == frame_) || backdropWidth_ != width || backdropHeight_ != height) {
      backdrop_ = window->create_similar_surface(Cairo::CONTENT_COLOR_ALPHA, width, height);
      auto painter = Cairo::Context::create(backdrop_);
      paintDockChromeBackdrop(painter->cobj(), width, height, frame_);
      backdropFrame_ = frame_;
      backdropWidth_ = width;
      backdropHeight_ = height;
    }
    cr->set_source(backdrop_, 0, 0);
    cr->paint();
  } else {
    paintDockChromeBackdrop(cr->cobj(), width, height, frame_);
  }
  return Gtk::Overlay::on_draw(cr);
}

void DockChrome::on_size_allocate(Gtk::Allocation& allocation) {
  const bool resized =
      allocation.get_width() != get_allocated_width() || allocation.get_height() != get_allocated_height();
  Gtk::Overlay::on_size_allocate(allocation);
  if (!resized && placed_) return;
  if (tick_ != 0) return;
  // Placed after this allocation: a size request made now would be lost.
  Glib::signal_idle().connect_once(
      [weak = weak_.weakRef()] {
        auto* self = weak.get();
        if (self == nullptr || self->tick_ != 0) return;
        self->placed_ = true;
        self->place(self->target());
      },
      Glib::PRIORITY_HIGH_IDLE + 15);
}

}  // namespace vessa::ui
