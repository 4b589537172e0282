#pragma once

#include <gtkmm/box.h>

#include <optional>

#include "core/providers/listenable.h"

namespace vessa::ui {

// The space around one prompt segment of the bubble view: 16 px above and
// below in a timeline at least 720 px wide, else 12 (also outside any
// timeline).
class BubbleSegmentSpacing : public Gtk::Box {
 public:
  // `child` is managed.
  explicit BubbleSegmentSpacing(Gtk::Widget& child);

  static double spacingFor(std::optional<double> timelineWidth);
  double spacing() const { return spacing_; }

 protected:
  void on_hierarchy_changed(Gtk::Widget* previousTopLevel) override;

 private:
  void update();

  double spacing_ = 0;
  ListenerRegistration scope_;
};

}  // namespace vessa::ui
