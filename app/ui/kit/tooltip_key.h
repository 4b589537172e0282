#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/async/clock.h"

namespace Gtk {
class Popover;
class Widget;
}

namespace vessa::ui {

// A caller's handle on a widget's tooltip, to show it on demand: above the
// widget, for 3 s, as a popover dressed like the theme's tooltips. It stays
// with whichever widget carries it now, so a rebuilt control keeps it.
// Copies are the same key.
class TooltipKey {
 public:
  TooltipKey();
  ~TooltipKey();
  TooltipKey(const TooltipKey&);
  TooltipKey& operator=(const TooltipKey&);
  bool operator==(const TooltipKey& other) const { return state_ == other.state_; }

  // Shows the tooltip, for `hideAfter` or until hidden; false when no widget
  // on screen with a tooltip carries the key.
  bool show(std::optional<Duration> hideAfter = seconds(3)) const;
  void hide() const;
  // The tooltip shown now, if any.
  Gtk::Popover* shown() const;

  // For the widget carrying the key: `text` is what it shows. A later
  // carrier replaces an earlier one; detaching a widget that no longer
  // carries the key does nothing.
  void attach(Gtk::Widget& carrier, std::string text) const;
  void detach(Gtk::Widget& carrier) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace vessa::ui
