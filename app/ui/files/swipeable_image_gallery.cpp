#include "ui/files/swipeable_image_gallery.h"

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
    auto* page = currentPage();
    dragPans_ = page && page->model().zoomedIn();
    dragX_ = 0;
    dragY_ = 0;
  });
  drag_->signal_drag_update().connect([this](double dx, double dy) {
    if (dragPans_) {
      if (auto* page = currentPage()) page->panBy(dx - dragX_, dy - dragY_);
    }
    dragX_ = dx;
    dragY_ = dy;
  });
  drag_->signal_drag_end().connect([this](double dx, double) {
    if (dragPans_) return;
    const std::size_t before = model_.page();
    if (model_.endDrag(dx, get_allocated_width()) && model_.page() != before) present(true);
  });
  present(false);
}

SwipeableImageGallery::~SwipeableImageGallery() = default;

PanZoomImage* SwipeableImageGallery::currentPage() const {
  auto found = built_.find(model_.page());
  return found == built_.end() ? nullptr : found->second;
}

void SwipeableImageGallery::showPage(std::size_t page) {
  if (page >= model_.pageCount() || page == model_.page()) return;
  while (model_.page() < page) model_.next();
  while (model_.page() > page) model_.previous();
  present(true);
}

void SwipeableImageGallery::present(bool announce) {
  if (model_.pageCount() == 0) return;
  const std::size_t page = model_.page();
  if (!built_.contains(page)) {
    PanZoomImage* view = inputs_.pageBuilder ? inputs_.pageBuilder(page) : nullptr;
    if (!view) return;
    view->setLimits(inputs_.minScale, inputs_.maxScale);
    view->setDragPans(false);
    stack_.add(*view, std::to_string(page));
    view->show();
    built_[page] = view;
  }
  const bool hadFocus = has_focus() || (shown_ && shown_->has_focus());
  stack_.set_visible_child(std::to_string(page));
  shown_ = built_[page];
  if (hadFocus) shown_->grab_focus();
  if (announce && inputs_.onPageChanged) inputs_.onPageChanged(page);
}

bool SwipeableImageGallery::on_key_press_event(GdkEventKey* event) {
  // The page's zoom keys come first, its own handler being the focus.
  if (Gtk::EventBox::on_key_press_event(event)) return true;
  const std::size_t before = model_.page();
  if (event->keyval == GDK_KEY_Left || event->keyval == GDK_KEY_KP_Left) model_.previous();
  else if (event->keyval == GDK_KEY_Right || event->keyval == GDK_KEY_KP_Right) model_.next();
  else return false;
  if (model_.page() != before) present(true);
  return true;
}

}  // namespace vessa::ui
