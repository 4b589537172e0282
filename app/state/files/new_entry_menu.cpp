/*
 * Keeps the menu's open state, which changes only in setOpen; that cancels any pending close
 * first, so an old timer cannot undo a later opening.
 */
#include "state/files/new_entry_menu.h"

namespace vessa {

void NewEntryMenu::tap() {
  if (open_ && openedByPointer_) {
    openedByPointer_ = false;
    closeTimer_.cancel();
    return;
  }
  setOpen(!open_);
}

void NewEntryMenu::pointerEnteredButton() {
  // Marks only a fresh opening, so re-entering after a tap does not restore the mark.
  if (!open_) openedByPointer_ = true;
  setOpen(true);
}

void NewEntryMenu::pointerEnteredItem() { closeTimer_.cancel(); }

void NewEntryMenu::pointerLeft() {
  if (!open_) return;
  closeTimer_ = Timer::oneShot(closeDelay, [this] { setOpen(false); });
}

void NewEntryMenu::close() { setOpen(false); }

void NewEntryMenu::setOpen(bool open) {
  closeTimer_.cancel();
  if (!open) openedByPointer_ = false;
  if (open == open_) return;
  open_ = open;
  if (changed_) changed_();
}

}  // namespace vessa
