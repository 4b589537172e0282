#pragma once

#include <gtkmm/button.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/fixed.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/async/clock.h"
#include "core/memory/weak_ref.h"
#include "state/kit/overlays/snack_bar_painter.h"
#include "state/kit/overlays/snack_bars.h"

namespace vessa::ui {

class UiScaleFollower;

// Draws the slot's bar at the top of the area it is stacked over, while it
// is the host registered last: the window has one, every overlay route
// another, so a bar shows above the topmost overlay. Slides in and out in
// 200 ms; a swipe of 28 or a fling dismisses it. Its action, or the dismiss
// button of a persistent bar, is a real button: it takes the focus and
// Return or Space presses it.
class CustomSnackBarOverlay : public Gtk::EventBox, public SnackBarHost {
 public:
  CustomSnackBarOverlay(SnackBarSlot& slot, std::function<AppTheme()> theme, std::string dismissLabel);
  ~CustomSnackBarOverlay() override;

  // The bar this host draws now: none while another host is topmost.
  std::shared_ptr<const SnackBarData> shownBar() const { return shown_; }
  double visibility() const { return value_; }
  // The bar's button while the shown bar has one.
  Gtk::Button* button() const;

  void onSlotChanged() override;
  void onHostStackChanged() override;

  // The window's safe top (a status bar or notch; none on this desktop): a
  // host lower in the window keeps the bar clear of it all the same.
  void setWindowSafeTop(double safeTop);

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  bool on_button_press_event(GdkEventButton* event) override;
  bool on_button_release_event(GdkEventButton* event) override;
  bool on_motion_notify_event(GdkEventMotion* event) override;

 private:
  class BarButton;
  void press();
  void show(std::shared_ptr<const SnackBarData> bar, bool animate);
  void animateTo(double target, std::function<void()> done);
  void relayout();
  std::optional<double> measureHostTop() const;
  void scheduleHostTopRemeasure();

  SnackBarSlot& slot_;
  WeakRef<SnackBarSlot> slotAlive_;
  std::function<AppTheme()> theme_;
  std::string dismissLabel_;
  std::shared_ptr<const SnackBarData> shown_;
  SnackBarPaint paint_;
  SnackBarGeometry geometry_;
  double value_ = 0;
  double slideFrom_ = -1;
  DismissDirection direction_ = DismissDirection::up;
  guint tick_ = 0;
  std::optional<SnackBarDrag> drag_;
  double lastY_ = 0;
  guint32 lastTime_ = 0;
  double velocity_ = 0;
  double windowSafeTop_ = 0;
  std::optional<double> lastHostTop_;
  bool remeasureScheduled_ = false;
  Gtk::Fixed area_;
  std::unique_ptr<BarButton> button_;
  std::unique_ptr<UiScaleFollower> scale_;
  WeakRefFactory<CustomSnackBarOverlay> weak_{this};
};

}  // namespace vessa::ui
