/*
 * Keeps built rows findable by key so their content can be replaced in place. A slot enters itself
 * in the map when constructed and leaves it when destroyed, and refill() finds it there. The map
 * is held by reference and must outlive the slots and the builders from slotted().
 */
#include "ui/session_list/session_row_slot.h"

#include "ui/kit/keyboard_focus_carry.h"

namespace vessa::ui {

SessionRowSlot::SessionRowSlot(Slots& slots, std::string key) : slots_(slots), key_(std::move(key)) {
  slots_[key_] = this;
}

SessionRowSlot::~SessionRowSlot() {
  const auto found = slots_.find(key_);
  // A newer slot may have taken over this key, and its entry must stay.
  if (found != slots_.end() && found->second == this) slots_.erase(found);
}

void SessionRowSlot::fill(Gtk::Widget* child) {
  KeyboardFocusCarry focus(*this);
  // The old content's own action may be what refills the slot.
  for (auto* old : get_children()) released_.release(*this, *old);
  content_ = child;
  if (child == nullptr) return;
  pack_start(*child, Gtk::PACK_EXPAND_WIDGET);
  // Rows show their parts whole; what they keep hidden they mark so.
  child->show_all();
  focus.into(*child);
}

std::function<Gtk::Widget*()> SessionRowSlot::slotted(Slots& slots, std::string key,
                                                      std::function<Gtk::Widget*()> build) {
  return [&slots, key = std::move(key), build = std::move(build)] {
    auto* slot = Gtk::make_managed<SessionRowSlot>(slots, key);
    slot->fill(build());
    slot->show();
    return slot;
  };
}

void SessionRowSlot::refill(const Slots& slots, const std::string& key, const std::function<Gtk::Widget*()>& build) {
  const auto found = slots.find(key);
  // Without a built slot, build is not run at all.
  if (found != slots.end()) found->second->fill(build());
}

}  // namespace vessa::ui
