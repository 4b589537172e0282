#pragma once

#include <gtkmm/eventbox.h>

#include "domain/frame/ui_scale.h"

namespace vessa::ui {

// Decides which of the window's side safe insets (a display notch or sensor
// housing) the interface honours: none on a window at least 750 by 500,
// else both, or with both sides inset the one away from the housing. It does
// not pad; HorizontalSafeInset below it does.
class SafeAreaFrame : public Gtk::EventBox {
 public:
  // `child` is managed.
  explicit SafeAreaFrame(Gtk::Widget& child);

  // The insets the window reports (none on this desktop).
  void setWindowInsets(HorizontalInsets insets);
  SensorHousingSide side() const { return side_; }
  HorizontalInsets keptInsets() const { return kept_; }

  // The insets the nearest frame holding `widget` keeps; none outside any.
  static HorizontalInsets insetsOf(const Gtk::Widget& widget);
  // Heard when the kept insets change.
  sigc::signal<void()>& signalInsetsChanged() { return insetsChanged_; }

 protected:
  void on_size_allocate(Gtk::Allocation& allocation) override;

 private:
  void refresh();

  HorizontalInsets window_;
  HorizontalInsets kept_;
  SensorHousingSide side_ = SensorHousingSide::unknown;
  sigc::signal<void()> insetsChanged_;
};

}  // namespace vessa::ui
