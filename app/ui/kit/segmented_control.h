#pragma once

#include <gtkmm/box.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "state/kit/segmented_control_painter.h"
#include "theme/app_theme.h"
#include "ui/kit/tooltip_key.h"

namespace Gtk {
class Popover;
}

namespace vessa::ui {

// One choice of a segmented control, named by its value. The views a
// segment shows are made by functions (each returns a managed widget), so a
// segment stays a value that can be shown again.
struct AppSegmentedSegment {
  std::string value;
  std::string label;
  std::optional<KitIcon> icon;
  bool enabled = true;
  // Shown above the segment only when asked for (showTooltip or
  // `tooltipKey`); always its accessible description.
  std::optional<std::string> tooltip;
  // Shown in place of the icon.
  std::function<Gtk::Widget*()> leading;
  // After the label while the segment is selected, in the content colour.
  std::function<Gtk::Widget*(Argb content)> trailingBuilder;
  // The whole content, in place of icon, label and trailing view.
  std::function<Gtk::Widget*(Argb content)> builder;
  // Keeps the segment's surface (a fill on its way, the focus) when the
  // segments are replaced.
  std::optional<std::string> key;
  // Finds the segment's widget from outside the control.
  std::optional<std::string> globalKey;
  std::optional<TooltipKey> tooltipKey;
};

// The design's segmented choice: pill ends, 40 high; each segment is a
// focusable button, and choosing an unselected, enabled one reports its
// value (the caller then selects it). Fills move to a new selection in
// 200 ms of the loop's clock.
class AppSegmentedControl : public Gtk::Box {
 public:
  AppSegmentedControl(std::vector<AppSegmentedSegment> segments, std::string selected,
                      std::function<void(const std::string&)> onChanged, std::function<AppTheme()> theme);
  ~AppSegmentedControl() override;
  void setSelected(std::string value);
  const std::string& selected() const { return selected_; }
  // Replaces the segments; one with the `key` of a shown segment keeps that
  // segment's widget.
  void setSegments(std::vector<AppSegmentedSegment> segments);
  // The segment buttons, in order.
  std::vector<Gtk::Widget*> segmentWidgets() const;
  // The segment carrying `globalKey`, or none.
  Gtk::Widget* segmentWithGlobalKey(const std::string& globalKey) const;
  // The fill segment `index` was drawn in last; none before it was drawn.
  std::optional<Argb> drawnFill(int index) const;
  // Shows the tooltip of the segment standing for `value` above it for 3 s;
  // nothing for a segment without one.
  void showTooltip(const std::string& value);
  // The tooltip shown now, if any.
  Gtk::Popover* shownTooltip() const;

 private:
  class Segment;
  void update();
  std::vector<AppSegmentedSegment> segments_;
  std::string selected_;
  std::function<void(const std::string&)> onChanged_;
  std::function<AppTheme()> theme_;
  std::vector<std::unique_ptr<Segment>> buttons_;
  // One on-demand tooltip at a time.
  TooltipKey shown_;
};

}  // namespace vessa::ui
