#pragma once

#include <gtkmm/cssprovider.h>
#include <gtkmm/eventbox.h>

namespace vessa::ui {

// Draws everything below it larger or smaller by the user's interface
// scale: stock widgets through the font size they inherit, the kit's own
// sizes by multiplying with factorOf.
class UiScaleScope : public Gtk::EventBox {
 public:
  // `child` is managed.
  explicit UiScaleScope(Gtk::Widget& child, double factor = 1);

  void setFactor(double factor);
  double factor() const { return factor_; }
  // Heard only when the factor changes.
  sigc::signal<void()>& signalFactorChanged() { return factorChanged_; }

  // The factor of the nearest scope holding `widget`; 1 outside any.
  static double factorOf(const Gtk::Widget& widget);

 private:
  double factor_ = 1;
  Glib::RefPtr<Gtk::CssProvider> css_;
  sigc::signal<void()> factorChanged_;
};

}  // namespace vessa::ui
