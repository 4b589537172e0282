#include "ui/markdown/link_hover_scope.h"

namespace vessa::ui {

LinkHoverScope::LinkHoverScope(LinkHoverState& hover) : Gtk::Box(Gtk::ORIENTATION_VERTICAL), hover_(hover) {
  // Hidden, it would hide all below it from an owner that shows its parts
  // one by one.
  show();
}

void LinkHoverScope::hoverMoved() {
  if (hover_.hoveredLink() == told_) return;
  told_ = hover_.hoveredLink();
  notifyListeners();
}

LinkHoverScope* LinkHoverScope::maybeOf(const Gtk::Widget& widget) {
  for (auto* parent = const_cast<Gtk::Widget&>(widget).get_parent(); parent != nullptr; parent = parent->get_parent()) {
    if (auto* scope = dynamic_cast<LinkHoverScope*>(parent)) return scope;
  }
  return nullptr;
}

LinkHover linkHoverOf(const Gtk::Widget& widget, const std::string& href) {
  auto* scope = LinkHoverScope::maybeOf(widget);
  return scope != nullptr ? scope->linkHover(href) : LinkHover::notHovered();
}

}  // namespace vessa::ui
