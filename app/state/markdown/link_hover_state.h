#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/async/timer.h"
#include "state/markdown/link_long_press.h"
#include "state/markdown/markdown_link_style.h"

namespace vessa {

// How long the pointer rests on a link before its hover menu opens.
inline constexpr int linkHoverMenuMilliseconds = 550;

// Which link the pointer is on, for a view that draws links: the hovered one
// is drawn underlined, and resting on it opens the view's hover menu. A menu
// never opens a link; it only offers to.
class LinkHoverState {
 public:
  LinkHoverState() = default;
  LinkHoverState(const LinkHoverState&) = delete;
  LinkHoverState& operator=(const LinkHoverState&) = delete;

  // The hovered link changed: the view draws it again.
  std::function<void()> onHoveredChanged;
  // The pointer rested on `id`; the view decides whether it has a menu.
  std::function<void(const std::string& id, TapPosition position)> onLinkHoverMenu;

  const std::optional<std::string>& hoveredLink() const { return hoveredLink_; }
  // Whether `id` is hovered, with the handlers for its text.
  LinkHover linkHover(const std::string& id);

  // Where the pointer is now, in window coordinates; the menu opens there.
  void pointerAt(TapPosition position) { pointer_ = position; }
  void enter(const std::string& id);
  void exit(const std::string& id);
  // The view went away: no timer fires and nothing changes any more.
  void dispose();
  bool menuPending() const { return timer_.isActive(); }

 private:
  std::optional<std::string> hoveredLink_;
  TapPosition pointer_;
  Timer timer_;
  bool disposed_ = false;
};

}  // namespace vessa
