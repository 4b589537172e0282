#pragma once

#include <gtkmm/drawingarea.h>
#include <gtkmm/overlay.h>

#include <functional>
#include <optional>
#include <vector>

#include "state/kit/color_transition.h"
#include "theme/app_theme.h"

namespace vessa::ui {

// One grip of a resizable bubble: an edge strip that shows a faint line
// while hovered or dragged, or a corner square that shows nothing. A press
// that ends without a drag is a tap, handed to `onTap` with the press and
// the release.
class BubbleResizeZone : public Gtk::DrawingArea {
 public:
  using TapHandler = std::function<void(const GdkEventButton& press, const GdkEventButton& release)>;
  BubbleResizeZone(bool topZone, bool showsLine, std::function<void(double)> onDelta, std::function<void()> onEnd,
                   std::function<AppTheme()> theme, TapHandler onTap = {});
  ~BubbleResizeZone() override;
  bool topZone() const { return topZone_; }
  bool showsLine() const { return showsLine_; }
  bool hovered() const { return hovered_; }
  bool dragging() const { return dragging_; }

 protected:
  void on_realize() override;
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  bool on_enter_notify_event(GdkEventCrossing* event) override;
  bool on_leave_notify_event(GdkEventCrossing* event) override;
  bool on_button_press_event(GdkEventButton* event) override;
  bool on_motion_notify_event(GdkEventMotion* event) override;
  bool on_button_release_event(GdkEventButton* event) override;
  void on_unmap() override;

 private:
  void finishDrag();
  void setHovered(bool hovered);

  bool topZone_;
  bool showsLine_;
  std::function<void(double)> onDelta_;
  std::function<void()> onEnd_;
  std::function<AppTheme()> theme_;
  TapHandler onTap_;
  bool hovered_ = false;
  std::optional<GdkEventButton> press_;
  bool dragging_ = false;
  double lastY_ = 0;
  ColorTransition line_;
  guint tick_ = 0;
};

// Grips over a child along its top and bottom edges and at its corners:
// dragging one reports the height change (positive grows the child: the
// top edge up or the bottom edge down) and the end of the drag. A tap on a
// grip goes on to the views of the child below it. Disabled it shows the
// child alone.
class BubbleResizeEdges : public Gtk::Overlay {
 public:
  // `child` is managed.
  BubbleResizeEdges(bool enabled, std::function<void(double delta)> onDelta, std::function<void()> onEnd,
                    Gtk::Widget& child, std::function<AppTheme()> theme);
  void setEnabled(bool enabled);
  bool enabled() const { return !zones_.empty(); }
  // Top edge, bottom edge, then the corners: top left, top right, bottom
  // left, bottom right. Empty while disabled.
  const std::vector<BubbleResizeZone*>& zones() const { return zones_; }

 private:
  void tapBelow(const GdkEventButton& press, const GdkEventButton& release);

  std::function<void(double)> onDelta_;
  std::function<void()> onEnd_;
  std::function<AppTheme()> theme_;
  std::vector<BubbleResizeZone*> zones_;
};

}  // namespace vessa::ui
