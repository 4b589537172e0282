/*
 * Tracks the one hovered link and arms a single timer that opens its menu. The handlers
 * linkHover() hands out capture `this`, so they must not run after this object is gone.
 */
#include "state/markdown/link_hover_state.h"

namespace vessa {

LinkHover LinkHoverState::linkHover(const std::string& id) {
  LinkHover hover;
  hover.hovered = hoveredLink_ == id;
  hover.onEnter = [this, id] { enter(id); };
  hover.onExit = [this, id] { exit(id); };
  return hover;
}

void LinkHoverState::enter(const std::string& id) {
  if (disposed_) return;
  if (hoveredLink_ != id) {
    hoveredLink_ = id;
    if (onHoveredChanged) onHoveredChanged();
  }
  // Copied now, so later pointerAt() calls don't move a menu that is already pending.
  const TapPosition position = pointer_;
  timer_ = Timer::oneShot(std::chrono::milliseconds(linkHoverMenuMilliseconds), [this, id, position] {
    if (disposed_ || hoveredLink_ != id) return;
    if (onLinkHoverMenu) onLinkHoverMenu(id, position);
  });
}

void LinkHoverState::exit(const std::string& id) {
  timer_.cancel();
  if (disposed_ || hoveredLink_ != id) return;
  hoveredLink_.reset();
  if (onHoveredChanged) onHoveredChanged();
}

void LinkHoverState::dispose() {
  disposed_ = true;
  timer_.cancel();
}

}  // namespace vessa
