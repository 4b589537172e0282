#pragma once

#include <gtkmm/drawingarea.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/fixed.h>
#include <gtkmm/overlay.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/memory/weak_ref.h"
#include "domain/display_window/display_window_geometry.h"
#include "state/display_window/display_window.h"
#include "state/virtual_display/display_app_launch.h"
#include "ui/kit/frame_context.h"

namespace vessa::ui {

class VirtualDisplayScreen;

// A strip or corner of the window that moves or resizes it while the
// primary button drags it; deltas are in the coordinates of `reference`, so
// the handle moving under the pointer does not distort them.
class DisplayHandle : public Gtk::EventBox {
 public:
  DisplayHandle(std::string name, std::string cursor, Gtk::Widget& reference,
                std::function<void(double dx, double dy)> dragged, std::function<void()> released);

 protected:
  void on_realize() override;
  bool on_button_press_event(GdkEventButton* event) override;
  bool on_motion_notify_event(GdkEventMotion* event) override;
  bool on_button_release_event(GdkEventButton* event) override;

 private:
  std::optional<std::pair<double, double>> inReference(double x, double y);

  std::string cursor_;
  Gtk::Widget& reference_;
  std::function<void(double, double)> dragged_;
  std::function<void()> released_;
  std::optional<std::pair<double, double>> last_;
};

// The frame's layers: `content` (the layout) and, while a display is open,
// the floating display window above it, laid out in the whole frame area.
// It owns the window's state; the frame's operations reach it through
// `model()`, and app lists through the display app-launch handler it
// registers for its lifetime.
class DisplayWindowOverlay : public Gtk::Overlay {
 public:
  // `detailArea`: the detail pane in this overlay's coordinates, none while
  // it is not shown. `authenticateLocal`: see DisplayWindowDeps.
  DisplayWindowOverlay(FrameContext& context, std::function<std::optional<DisplayRect>()> detailArea,
                       std::function<Future<bool>()> authenticateLocal);
  ~DisplayWindowOverlay() override;

  DisplayWindow& model() { return *model_; }
  // The area the window floats in now.
  DisplayArea area() const;
  // The window's outermost part (its dismiss opacity) and its screen; null
  // while no display is open.
  Gtk::Widget* window();
  VirtualDisplayScreen* screen() const { return screen_.get(); }
  // Runs after every change of the window's state.
  void setOnChanged(std::function<void()> changed) { onChanged_ = std::move(changed); }
  // Opens the host's "Apps & Displays" picker from the screen's dock.
  void setOpenAppsSheet(std::function<void(const std::string& hostId)> open) { openAppsSheet_ = std::move(open); }

 protected:
  void on_size_allocate(Gtk::Allocation& allocation) override;

 private:
  void refresh();
  void place();
  bool positionWindow(Gtk::Widget* child, GdkRectangle& allocation);
  void updateScreen();

  FrameContext& context_;
  // Held apart from the context: the frame's context is gone by the time
  // GTK destroys its children.
  ProviderContainer& container_;
  std::function<std::optional<DisplayRect>()> detailArea_;
  std::function<void(const std::string& hostId)> openAppsSheet_;
  std::function<void()> onChanged_;
  std::unique_ptr<DisplayWindow> model_;
  DisplayAppLaunchRegistry::Registration launchHandler_;

  Gtk::Fixed opacity_;
  Gtk::DrawingArea shadow_;
  Gtk::DrawingArea frame_;
  std::unique_ptr<VirtualDisplayScreen> screen_;
  std::array<std::unique_ptr<DisplayHandle>, 3> moveHandles_;
  std::array<std::unique_ptr<DisplayHandle>, 4> cornerHandles_;
  DisplayWindowLayout layout_;
  WeakRefFactory<DisplayWindowOverlay> weak_{this};
};

}  // namespace vessa::ui
