#pragma once

#include <gtkmm/drawingarea.h>
#include <gtkmm/overlay.h>
#include <gtkmm/scrolledwindow.h>

#include <optional>

#include "theme/cam16.h"

namespace vessa::ui {

// A horizontal scroller that a mouse wheel and mouse drags move. A wheel
// turn it cannot follow (at either end) goes to the enclosing scroller, so a
// strip inside a vertical list never traps the list's scrolling. With a fade
// colour, a 24-wide fade at the right edge shows while more lies beyond it.
class HorizontalPointerScroll : public Gtk::Overlay {
 public:
  // `child` is managed.
  explicit HorizontalPointerScroll(Gtk::Widget& child, std::optional<Argb> fadeColor = std::nullopt);
  ~HorizontalPointerScroll() override;

  Glib::RefPtr<Gtk::Adjustment> adjustment() { return scroller_.get_hadjustment(); }
  // Without its scroll bar the strip can be narrower than the bar's least
  // length; wheels and drags still move it.
  void hideScrollbar() { scroller_.set_policy(Gtk::POLICY_EXTERNAL, Gtk::POLICY_NEVER); }
  // Asks for the child's natural width, so a strip that is not stretched
  // shows its whole row while it fits.
  void takeChildWidth(bool take) { scroller_.set_propagate_natural_width(take); }
  // The fade's current opacity, 0 to 1.
  double fadeOpacity() const { return fadeOpacity_; }

 private:
  bool onScroll(GdkEventScroll* event);
  bool onPress(GdkEventButton* event);
  bool onMotion(GdkEventMotion* event);
  bool onRelease(GdkEventButton* event);
  void followEnd();

  Gtk::ScrolledWindow scroller_;
  Gtk::DrawingArea fade_;
  std::optional<Argb> fadeColor_;
  double fadeOpacity_ = 1;
  guint fadeTick_ = 0;
  std::optional<double> dragFrom_;
  double dragValue_ = 0;
  bool dragging_ = false;
};

}  // namespace vessa::ui
