#pragma once

#include <gtkmm/drawingarea.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/clock.h"
#include "state/kit/snack_bar_painter.h"
#include "state/kit/snack_bars.h"

namespace vessa::ui {

class UiScaleFollower;

// Draws the slot's bar at the top of the area it is stacked over, while it
// is the host registered last: the window has one, every overlay route
// another, so a bar shows above the topmost overlay. Slides in and out in
// 200 ms; a swipe of 28 or a fling dismisses it.
class CustomSnackBarOverlay : public Gtk::DrawingArea, public SnackBarHost {
 public:
  CustomSnackBarOverlay(SnackBarSlot& slot, std::function<AppTheme()> theme, std::string dismissLabel);
  ~CustomSnackBarOverlay() override;

  // The bar this host draws now: none while another host is topmost.
  std::shared_ptr<const SnackBarData> shownBar() const { return shown_; }
  double visibility() const { return value_; }
  // Where the bar's button is, in the interface scale's units.
  std::optional<KitRect> buttonArea() const { return geometry_.button; }
  void press(double x, double y);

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
  void show(std::shared_ptr<const SnackBarData> bar, bool animate);
  void animateTo(double target, std::function<void()> done);
  void relayout();
  std::optional<double> measureHostTop() const;
  void scheduleHostTopRemeasure();

  SnackBarSlot& slot_;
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
  std::unique_ptr<UiScaleFollower> scale_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vessa::ui
