#pragma once

#include <gtkmm/drawingarea.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/fixed.h>
#include <gtkmm/gesturedrag.h>
#include <gtkmm/button.h>
#include <gtkmm/overlay.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/async/clock.h"
#include "core/async/task.h"
#include "state/kit/kit_icon.h"
#include "theme/app_theme.h"
#include "ui/kit/frame_context.h"

namespace vessa::ui {

// Lays its children out left to right at the widths `widthsFor` gives for
// the width it has, each over the full height; a child without a width
// takes what is left. It asks for no width of its own, so the window can
// always shrink past the panes' sizes into the other layout.
class WidthRow : public Gtk::Fixed {
 public:
  using Widths = std::function<std::vector<double>(double width)>;
  explicit WidthRow(Widths widthsFor);

  void append(Gtk::Widget& child);

 protected:
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  void on_size_allocate(Gtk::Allocation& allocation) override;

 private:
  Widths widthsFor_;
  std::vector<Gtk::Widget*> children_;
};

// One pane of the razu, or the rail: it lays its child out at no less than
// the minimum width and clips it to the width it is given, so a pane
// squeezed under its minimum shows its content cut off rather than
// squashed. Hidden, it fades out over 150 ms and then takes no pointer and
// no accessibility.
class AnimatedRazuPane : public Gtk::EventBox {
 public:
  enum class Alignment { start, end };
  AnimatedRazuPane(double minimumWidth, Alignment alignment);
  ~AnimatedRazuPane() override;

  void setMinimumWidth(double width);
  void setHidden(bool hidden);
  bool hidden() const { return hidden_; }

 protected:
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void on_size_allocate(Gtk::Allocation& allocation) override;

 private:
  void fade();

  double minimumWidth_;
  Alignment alignment_;
  bool hidden_ = false;
  double opacity_ = 1;
  MonoTime fadeStart_{};
  double fadeFrom_ = 1;
  guint tick_ = 0;
};

// The razu's rounded surface; the overlay, when there is one, lies above
// the child over the same area.
class RazuSurface : public Gtk::Overlay {
 public:
  RazuSurface(Gtk::Widget& child, double cornerRadius, std::function<AppTheme()> theme);

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;

 private:
  double cornerRadius_;
  std::function<AppTheme()> theme_;
};

// What a horizontal drag on a grip reports.
struct GripDragCallbacks {
  std::function<void()> onStart;
  std::function<void(double delta)> onUpdate;
  std::function<void()> onEnd;
  std::function<void()> onCancel;
};

// Turns a horizontal drag on `area` into the four callbacks; the delta is
// the change since the previous update.
class HorizontalGripDrag {
 public:
  HorizontalGripDrag(Gtk::Widget& area, GripDragCallbacks callbacks);
  // A press that never moved; the drag callbacks have ended it already.
  sigc::signal<void()>& signalTapped() { return tapped_; }
  bool dragging() const { return dragging_; }

 private:
  Glib::RefPtr<Gtk::GestureDrag> drag_;
  GripDragCallbacks callbacks_;
  double reported_ = 0;
  bool dragging_ = false;
  bool moved_ = false;
  sigc::signal<void()> tapped_;
};

// The invisible 8-pixel strip along the rail's right edge that resizes it.
class NavRailResizeGrip : public Gtk::EventBox {
 public:
  explicit NavRailResizeGrip(GripDragCallbacks callbacks);
  HorizontalGripDrag& drag() { return drag_; }

 protected:
  void on_realize() override;

 private:
  HorizontalGripDrag drag_;
};

// The divider between the list and the detail: three dots that grow while
// dragged. Enabled while a project is selected; then a tap without a drag,
// or Enter or space while it has the keyboard focus, activates it.
class RazuDividerGrip : public Gtk::DrawingArea {
 public:
  RazuDividerGrip(std::function<AppTheme()> theme, std::string enabledLabel, std::string disabledLabel,
                  std::string hint, GripDragCallbacks callbacks);
  ~RazuDividerGrip() override;

  void setDragging(bool dragging);
  void setEnabled(bool enabled);
  bool enabled() const { return enabled_; }
  HorizontalGripDrag& drag() { return drag_; }
  sigc::signal<void()>& signalActivated() { return activated_; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void on_realize() override;
  bool on_key_press_event(GdkEventKey* event) override;

 private:
  void animate();
  void describe();

  std::function<AppTheme()> theme_;
  std::string enabledLabel_, disabledLabel_, hint_;
  HorizontalGripDrag drag_;
  bool dragging_ = false;
  bool enabled_ = true;
  double dragged_ = 0;
  double animateFrom_ = 0;
  MonoTime animateStart_{};
  guint tick_ = 0;
  sigc::signal<void()> activated_;
};

// A chip of the layout setup sheet: a button painted as a pill, named by
// its label.
class RazuLayoutChip : public Gtk::Button {
 public:
  RazuLayoutChip(std::string label, std::optional<KitIcon> icon, std::function<AppTheme()> theme);
  void setSelected(bool selected);
  bool selected() const { return selected_; }
  const std::string& label() const { return label_; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;

 private:
  std::string label_;
  std::optional<KitIcon> icon_;
  std::function<AppTheme()> theme_;
  bool selected_ = false;
};

// The sheet that chooses between both panes, detail focus and list focus;
// completes when it closes.
Task<void> showRazuLayoutSetup(FrameContext& context, std::string projectName);

}  // namespace vessa::ui
