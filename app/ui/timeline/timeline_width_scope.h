#pragma once

#include <gtkmm/box.h>

#include <memory>
#include <optional>

#include "core/providers/listenable.h"
#include "core/memory/weak_ref.h"

namespace vessa::ui {

// Placed by the timeline around its list: the width its items lay out in.
// Dependants hear of every change of that width.
class TimelineWidthScope : public Gtk::Box, public Listenable {
 public:
  // `child` is managed.
  explicit TimelineWidthScope(Gtk::Widget& child);

  // None until laid out.
  std::optional<double> width() const { return width_; }
  // The width of the nearest scope around `widget`; none outside any.
  static std::optional<double> maybeOf(const Gtk::Widget& widget);
  static TimelineWidthScope* scopeOf(const Gtk::Widget& widget);

 protected:
  void on_size_allocate(Gtk::Allocation& allocation) override;

 private:
  std::optional<double> width_;
  WeakRefFactory<TimelineWidthScope> weakRefs_{this};
};

}  // namespace vessa::ui
