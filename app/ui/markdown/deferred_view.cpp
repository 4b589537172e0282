#include "ui/markdown/deferred_view.h"

#include <glibmm/main.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/scrolledwindow.h>

#include "ui/kit/virtual_list.h"

namespace vessa::ui {

std::optional<std::pair<double, double>> visibleBandOf(Gtk::Widget& widget) {
  Gtk::Widget* view = widget.get_toplevel();
  for (Gtk::Widget* parent = widget.get_parent(); parent; parent = parent->get_parent()) {
    // A list's rows lie on a canvas larger than what it shows.
    if (auto* list = dynamic_cast<VirtualList*>(parent)) {
      view = list;
      break;
    }
    if (auto* scroller = dynamic_cast<Gtk::ScrolledWindow*>(parent)) {
      if (scroller->get_child() != nullptr) view = scroller->get_child();
      break;
    }
  }
  if (view == nullptr || view == &widget) return std::nullopt;
  int x = 0;
  int y = 0;
  if (!view->translate_coordinates(widget, 0, 0, x, y)) return std::nullopt;
  return std::pair<double, double>(y, y + view->get_allocated_height());
}

DeferredView::DeferredView(std::function<Gtk::Widget*()> make, int estimatedHeight)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), make_(std::move(make)) {
  standIn_ = std::make_unique<Gtk::DrawingArea>();
  standIn_->set_size_request(-1, estimatedHeight);
  pack_start(*standIn_, Gtk::PACK_SHRINK);
}

DeferredView::~DeferredView() {
  weak_.invalidate();
  listScroll_.disconnect();
}

void DeferredView::on_unmap() {
  listScroll_.disconnect();
  Gtk::Box::on_unmap();
}

void DeferredView::make() {
  if (made_) return;
  made_ = true;
  listScroll_.disconnect();
  remove(*standIn_);
  standIn_.reset();
  Gtk::Widget* view = make_();
  make_ = nullptr;
  pack_start(*view, Gtk::PACK_SHRINK);
  view->show_all();
}

void DeferredView::on_size_allocate(Gtk::Allocation& allocation) {
  Gtk::Box::on_size_allocate(allocation);
  const bool wasMade = made_;
  makeIfShown();
  // A view added while its box is placed would wait, unplaced at 1 by 1,
  // for a layout that never comes, since GTK drops a resize asked for
  // during one: place it now, in the stand-in's room, and ask again after.
  if (wasMade || !made_) return;
  Gtk::Box::on_size_allocate(allocation);
  Glib::signal_idle().connect_once([weak = weak_.weakRef()] {
    if (auto* self = weak.get()) self->queue_resize();
  }, Glib::PRIORITY_HIGH_IDLE);
}

void DeferredView::on_map() {
  Gtk::Box::on_map();
  makeIfShown();
  if (made_) return;
  // A list scrolls its rows without placing them anew: hear its scroll.
  listScroll_.disconnect();
  for (Gtk::Widget* parent = get_parent(); parent; parent = parent->get_parent()) {
    if (auto* list = dynamic_cast<VirtualList*>(parent)) {
      listScroll_ = list->adjustment()->signal_value_changed().connect([this] { makeIfShown(); });
      break;
    }
  }
  if (waiting_) return;
  waiting_ = true;
  // A tick comes before its frame paints; an idle it adds runs after that.
  // The first frame paints the stand-ins of the text around it, which
  // become views for the second: only after that frame is the screen whole.
  add_tick_callback([this, ticks = 0](const Glib::RefPtr<Gdk::FrameClock>&) mutable {
    if (++ticks < 2) return true;
    Glib::signal_idle().connect_once([weak = weak_.weakRef()] {
      if (auto* self = weak.get()) self->make();
    }, Glib::PRIORITY_LOW);
    return false;
  });
}

void DeferredView::makeIfShown() {
  if (made_) return;
  const auto band = visibleBandOf(*this);
  if (!band) return;
  if (band->first < get_allocated_height() && band->second > 0) make();
}

}  // namespace vessa::ui
