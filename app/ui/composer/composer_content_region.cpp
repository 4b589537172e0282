#include "ui/composer/composer_content_region.h"

#include <gtkmm/window.h>

#include "core/async/event_loop.h"
#include "state/composer/composer_path_insert.h"
#include "ui/kit/frame_end.h"

namespace vessa::ui {

ComposerContentRegion::ComposerContentRegion(ProviderContainer& container, Gtk::Widget& child)
    : container_(container), child_(child) {
  pack_start(child_, Gtk::PACK_EXPAND_WIDGET);
}

ComposerContentRegion::~ComposerContentRegion() {
  weak_.invalidate();
  // GTK takes no widget apart while a frame is laid out or painted, so the
  // rectangle may clear at once.
  container_.read(composerContentRectProvider)->release(this);
}

void ComposerContentRegion::on_size_allocate(Gtk::Allocation& allocation) {
  Gtk::Box::on_size_allocate(allocation);
  scheduleReport();
}

void ComposerContentRegion::on_map() {
  Gtk::Box::on_map();
  scheduleReport();
}

void ComposerContentRegion::scheduleReport() {
  if (reportPending_) return;
  reportPending_ = true;
  afterNextFrame(*this, [weak = weak_.weakRef()] {
    auto* self = weak.get();
    if (self == nullptr) return;
    self->reportPending_ = false;
    self->report();
  });
}

void ComposerContentRegion::report() {
  Gtk::Widget* window = get_toplevel();
  if (window == nullptr || !window->get_is_toplevel() || !child_.get_mapped()) return;
  const int width = child_.get_allocated_width(), height = child_.get_allocated_height();
  int x = 0, y = 0;
  if (width <= 0 || height <= 0 || !child_.translate_coordinates(*window, 0, 0, x, y)) return;
  container_.read(composerContentRectProvider)->report(this, KitRect{double(x), double(y), double(width), double(height)});
}

ComposerDismissArea::ComposerDismissArea(Gtk::Widget& child) {
  pack_start(child, Gtk::PACK_EXPAND_WIDGET);
  gesture_ = Gtk::GestureDrag::create(*this);
  // Any button, heard before the child, never claimed: the child's own
  // presses, drags and scrolls go on as if the area were not there.
  gesture_->set_button(0);
  gesture_->set_propagation_phase(Gtk::PHASE_CAPTURE);
  gesture_->signal_drag_begin().connect([this](double x, double y) {
    startX_ = x;
    startY_ = y;
    GdkModifierType held = GdkModifierType(0);
    if (const GdkEvent* event = gtk_gesture_get_last_event(GTK_GESTURE(gesture_->gobj()),
                                                           gtk_gesture_single_get_current_sequence(
                                                               GTK_GESTURE_SINGLE(gesture_->gobj())))) {
      gdk_event_get_state(event, &held);
    }
    constexpr guint kButtons = GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK | GDK_BUTTON4_MASK |
                               GDK_BUTTON5_MASK;
    // The state is the one before this press: no other button may be down.
    const bool primaryOnly = gesture_->get_current_button() == GDK_BUTTON_PRIMARY && (held & kButtons) == 0;
    tap_.press(primaryOnly, x, y, EventLoop::current().clock().monotonicNow());
  });
  gesture_->signal_drag_end().connect([this](double dx, double dy) {
    if (tap_.release(startX_ + dx, startY_ + dy, EventLoop::current().clock().monotonicNow(), false)) tapped();
  });
  gesture_->signal_cancel().connect([this](GdkEventSequence*) {
    tap_.release(0, 0, EventLoop::current().clock().monotonicNow(), true);
  });
}

ComposerDismissArea::~ComposerDismissArea() = default;

void ComposerDismissArea::tapped() {
  auto* window = dynamic_cast<Gtk::Window*>(get_toplevel());
  if (window == nullptr) return;
  window->unset_focus();
  // Something inside may have taken the focus on the same press.
  afterNextFrame(*this, [weak = weak_.weakRef()] {
    auto* self = weak.get();
    if (self == nullptr || !self->focusInside()) return;
    if (auto* window = dynamic_cast<Gtk::Window*>(self->get_toplevel())) window->unset_focus();
  });
}

bool ComposerDismissArea::focusInside() {
  auto* window = dynamic_cast<Gtk::Window*>(get_toplevel());
  if (window == nullptr) return false;
  Gtk::Widget* focused = window->get_focus();
  if (focused == nullptr || !focused->is_ancestor(*this)) return false;
  // The nearest enclosing dismiss area only.
  for (Gtk::Widget* at = focused->get_parent(); at != nullptr && at != this; at = at->get_parent()) {
    if (dynamic_cast<ComposerDismissArea*>(at) != nullptr) return false;
  }
  return true;
}

}  // namespace vessa::ui
