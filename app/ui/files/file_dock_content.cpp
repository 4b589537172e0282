/*
 * Moves one bar widget between a box in its own view and a shared slot that another view reads.
 * Entering a box takes effect at once, while entering a slot waits for the next frame, and leaving
 * either undoes only what this bar still occupies.
 */
#include "ui/files/file_dock_content.h"

#include <utility>

#include "ui/kit/frame_end.h"

namespace vessa::ui {

void publishBar(FileDockBarSlot& slot, std::shared_ptr<Gtk::Widget> bar) { slot.set(std::move(bar)); }

Gtk::Widget* publishedBar(const FileDockBarSlot& slot) { return static_cast<Gtk::Widget*>(slot.view().get()); }

void adoptBar(Gtk::Box& into, Gtk::Widget& bar) {
  auto* parent = bar.get_parent();
  if (parent == &into) return;
  if (auto* container = dynamic_cast<Gtk::Container*>(parent)) container->remove(bar);
  into.pack_start(bar, Gtk::PACK_EXPAND_WIDGET);
  bar.show();
}

void releaseBar(Gtk::Box& from, Gtk::Widget* bar) {
  if (bar != nullptr && bar->get_parent() == &from) from.remove(*bar);
}

BarPlacement::BarPlacement(std::shared_ptr<Gtk::Widget> bar) : bar_(std::move(bar)) {}

BarPlacement::~BarPlacement() {
  weak_.invalidate();
  withdraw();
}

void BarPlacement::leaveSlot() {
  // Another view may have published its own bar here since; that one stays.
  if (auto slot = slot_.lock(); slot && publishedBar(*slot) == bar_.get()) slot->clear();
  slot_.reset();
}

void BarPlacement::withdraw() {
  leaveSlot();
  box_ = nullptr;
  // The parent can be the view showing the slot's bar, not only box_.
  if (auto* parent = dynamic_cast<Gtk::Container*>(bar_->get_parent())) parent->remove(*bar_);
}

void BarPlacement::inSlot(Gtk::Widget& anchor, const std::shared_ptr<FileDockBarSlot>& slot) {
  if (box_ != nullptr) releaseBar(*box_, bar_.get());
  box_ = nullptr;
  if (slot_.lock() != slot) leaveSlot();
  slot_ = slot;
  if (publishedBar(*slot) == bar_.get()) return;
  afterNextFrame(anchor, [weak = weak_.weakRef(), target = std::weak_ptr(slot)] {
    auto* self = weak.get();
    const auto held = target.lock();
    // The bar may have moved to a box or another slot during the wait, which makes this request
    // void.
    if (self == nullptr || !held || self->slot_.lock() != held) return;
    publishBar(*held, self->bar_);
  });
}

void BarPlacement::inBox(Gtk::Box& box) {
  leaveSlot();
  box_ = &box;
  adoptBar(box, *bar_);
}

}  // namespace vessa::ui
