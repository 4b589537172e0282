/*
 * Turns pages inside a Gtk::Stack, building a page's view when it is first shown and keeping it by
 * index from then on. Drags, arrow keys and showPage() move the page number in the model first;
 * present() then brings the stack, the zoom and the focus in line with it and reports the change.
 * Pictures are looked up through pictureOf() at each use instead of being stored, because a
 * GalleryPage may gain or lose its picture while it is on screen.
 */
#include "ui/files/swipeable_image_gallery.h"

#include <gtkmm/window.h>

#include <algorithm>
#include <string>

namespace vessa::ui {

SwipeableImageGallery::SwipeableImageGallery(SwipeableImageGalleryInputs inputs)
    : inputs_(std::move(inputs)), model_(inputs_.pageCount, inputs_.initialPage) {
  set_visible_window(false);
  set_can_focus(true);
  set_hexpand(true);
  set_vexpand(true);
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::POINTER_MOTION_MASK | Gdk::KEY_PRESS_MASK);
  stack_.set_hexpand(true);
  stack_.set_vexpand(true);
  add(stack_);
  stack_.show();

  // Captured before the page sees the press, so one drag either turns the
  // page or pans the zoomed-in picture.
  drag_ = Gtk::GestureDrag::create(*this);
  drag_->set_button(GDK_BUTTON_PRIMARY);
  drag_->set_propagation_phase(Gtk::PHASE_CAPTURE);
  drag_->signal_drag_begin().connect([this](double, double) {
    auto* picture = currentPage();
    // Settled once per drag, so a zoom that changes midway cannot switch a pan into a page turn.
    dragPans_ = picture && picture->model().zoomedIn();
    dragX_ = 0;
    dragY_ = 0;
  });
  drag_->signal_drag_update().connect([this](double dx, double dy) {
    if (dragPans_) {
      // The gesture gives offsets from where the drag began, while panBy() is handed the step
      // since the last update: offsets of 10 and then 25 pan by 10 and then 15.
      if (auto* picture = currentPage()) picture->panBy(dx - dragX_, dy - dragY_);
    }
    dragX_ = dx;
    dragY_ = dy;
  });
  drag_->signal_drag_end().connect([this](double dx, double) {
    if (dragPans_) return;
    const std::size_t before = model_.page();
    if (model_.endDrag(dx, get_allocated_width()) && model_.page() != before) present(true);
  });
  // The initial page is shown without calling onPageChanged, since nothing has changed yet.
  present(false);
}

SwipeableImageGallery::~SwipeableImageGallery() = default;

PanZoomImage* SwipeableImageGallery::pictureOf(Gtk::Widget* view) const {
  PanZoomImage* picture = dynamic_cast<PanZoomImage*>(view);
  if (picture == nullptr) {
    if (auto* page = dynamic_cast<GalleryPage*>(view)) picture = page->zoomablePicture();
  }
  if (picture == nullptr) return nullptr;
  // A page's picture may come long after the page, so the limits and the
  // drags are settled whenever it is asked for.
  const auto& model = picture->model();
  if (model.minScale() != inputs_.minScale || model.maxScale() != inputs_.maxScale || picture->dragPans()) {
    picture->setLimits(inputs_.minScale, inputs_.maxScale);
    picture->setDragPans(false);
  }
  return picture;
}

Gtk::Widget* SwipeableImageGallery::currentView() const {
  auto found = built_.find(model_.page());
  return found == built_.end() ? nullptr : found->second;
}

PanZoomImage* SwipeableImageGallery::currentPage() const { return pictureOf(currentView()); }

void SwipeableImageGallery::showPage(std::size_t page) {
  if (model_.pageCount() == 0) return;
  // The empty gallery has returned by now, or the subtraction would wrap around. With 5 pages, a
  // request for 9 becomes 4.
  page = std::min(page, model_.pageCount() - 1);
  if (page == model_.page()) return;
  while (model_.page() < page) model_.next();
  while (model_.page() > page) model_.previous();
  present(true);
}

bool SwipeableImageGallery::holdsFocus() const {
  if (has_focus()) return true;
  auto* window = dynamic_cast<const Gtk::Window*>(get_toplevel());
  const Gtk::Widget* focus = window ? window->get_focus() : nullptr;
  return focus && shown_ && (focus == shown_ || focus->is_ancestor(*shown_));
}

void SwipeableImageGallery::present(bool announce) {
  if (model_.pageCount() == 0) return;
  const std::size_t page = model_.page();
  if (!built_.contains(page)) {
    Gtk::Widget* view = inputs_.pageBuilder ? inputs_.pageBuilder(page) : nullptr;
    // Nothing is stored for a page without a view, so the builder is asked again the next time
    // that page is presented.
    if (!view) return;
    stack_.add(*view, std::to_string(page));
    view->show();
    built_[page] = view;
  }
  // Asked before the stack switches, while shown_ is still the old page and the focus may still be
  // inside it.
  const bool hadFocus = holdsFocus();
  if (auto* left = pictureOf(shown_)) left->resetZoom();
  stack_.set_visible_child(std::to_string(page));
  shown_ = built_[page];
  if (hadFocus) {
    if (auto* picture = currentPage()) picture->grab_focus();
    else grab_focus();
  }
  if (announce && inputs_.onPageChanged) inputs_.onPageChanged(page);
}

bool SwipeableImageGallery::on_key_press_event(GdkEventKey* event) {
  // The picture's zoom keys come first, its own handler being the focus.
  if (Gtk::EventBox::on_key_press_event(event)) return true;
  // A picture that came after its page was shown has not got the focus yet.
  auto* picture = currentPage();
  if (picture && has_focus() && picture->event(reinterpret_cast<GdkEvent*>(event))) return true;
  const std::size_t before = model_.page();
  if (event->keyval == GDK_KEY_Left || event->keyval == GDK_KEY_KP_Left) model_.previous();
  else if (event->keyval == GDK_KEY_Right || event->keyval == GDK_KEY_KP_Right) model_.next();
  else return false;
  if (model_.page() != before) present(true);
  // An arrow key counts as handled even when the page stays the same, so it does not go on to move
  // the focus out of the gallery.
  return true;
}

}  // namespace vessa::ui
