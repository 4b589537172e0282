#pragma once

#include <functional>

#include "core/async/clock.h"
#include "core/async/timer.h"

namespace vessa {

// Whether the "New" button's menu is open. A tap toggles it; with a pointer,
// entering the button opens it and leaving the button or an item closes it
// a moment later, unless the pointer enters an item (or the button) first,
// so the pointer can travel from the button onto an item. A click reaches
// the button only after the pointer opened the menu: that first tap keeps
// it open rather than closing what the user is about to use. Main loop only.
class NewEntryMenu {
 public:
  static constexpr Duration closeDelay = milliseconds(250);

  bool isOpen() const { return open_; }
  bool closePending() const { return closeTimer_.isActive(); }
  // Runs after each opening or closing.
  void setOnChanged(std::function<void()> changed) { changed_ = std::move(changed); }

  void tap();
  void pointerEnteredButton();
  void pointerEnteredItem();
  void pointerLeft();
  // An item was chosen, or the menu dismissed.
  void close();

 private:
  void setOpen(bool open);

  bool open_ = false;
  // Opened by the pointer and not tapped since.
  bool openedByPointer_ = false;
  Timer closeTimer_;
  std::function<void()> changed_;
};

}  // namespace vessa
