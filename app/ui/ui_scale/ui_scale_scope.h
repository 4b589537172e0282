#pragma once

#include <gtkmm/cssprovider.h>
#include <gtkmm/eventbox.h>

#include <functional>

#include "domain/kit/overlays/overlay_size_rules.h"

namespace vessa::ui {

// Draws everything below it larger or smaller by the user's interface
// scale. GTK cannot stretch a laid-out tree, so each part scales itself:
// stock widgets through the font size they inherit and the root's style
// sheet (paddings and minimum sizes), the kit's own sizes by multiplying
// with factorOf, and breakpoints by comparing widths divided by it.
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
  // A length of the design in pixels below the nearest scope of `widget`.
  static int pixelsOf(const Gtk::Widget& widget, double length);
  // An area of `width` × `height` pixels as the size rules see it: in the
  // design's units (pixels ÷ factor), with the factor.
  static WindowMetrics metricsOf(const Gtk::Widget& widget, double width, double height);

 private:
  static void resizeAll(Gtk::Widget& widget);

  double factor_ = 1;
  Glib::RefPtr<Gtk::CssProvider> css_;
  sigc::signal<void()> factorChanged_;
};

// Runs `changed` when the factor above `widget` changes: its scope's factor,
// or the scope it is moved under. For a widget that applies its sizes as
// margins and size requests rather than measuring them.
class UiScaleFollower {
 public:
  UiScaleFollower(Gtk::Widget& widget, std::function<void()> changed);
  ~UiScaleFollower();
  UiScaleFollower(const UiScaleFollower&) = delete;
  UiScaleFollower& operator=(const UiScaleFollower&) = delete;

 private:
  void follow();
  void check();

  Gtk::Widget& widget_;
  std::function<void()> changed_;
  double seen_ = 1;
  sigc::connection hierarchy_;
  sigc::connection factor_;
};

}  // namespace vessa::ui
