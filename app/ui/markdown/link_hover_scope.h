#pragma once

#include <gtkmm/box.h>

#include <optional>
#include <string>

#include "core/providers/listenable.h"
#include "state/markdown/link_hover_state.h"

namespace vessa::ui {

// Hands the hovered link of the view that owns the hover to the views it
// draws: they look the scope up and hear of it only when the hovered link is
// another one. A plain box around what the owner packs into it, shown from
// the start.
class LinkHoverScope : public Gtk::Box, public Listenable {
 public:
  // `hover` outlives the scope.
  explicit LinkHoverScope(LinkHoverState& hover);

  const std::optional<std::string>& hoveredLink() const { return hover_.hoveredLink(); }
  LinkHover linkHover(const std::string& id) { return hover_.linkHover(id); }
  // The owner's hover moved; dependants hear of it when the link changed.
  void hoverMoved();

  // The nearest scope holding `widget`, or none outside any.
  static LinkHoverScope* maybeOf(const Gtk::Widget& widget);

 private:
  LinkHoverState& hover_;
  std::optional<std::string> told_;
};

// The hover the nearest scope gives `href`, not hovered outside any.
LinkHover linkHoverOf(const Gtk::Widget& widget, const std::string& href);

}  // namespace vessa::ui
