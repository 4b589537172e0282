#pragma once

#include <gtkmm/box.h>
#include <gtkmm/popover.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/timer.h"
#include "state/kit/segmented_control_painter.h"
#include "theme/app_theme.h"

namespace vessa::ui {

// One choice of a segmented control, named by its value.
struct AppSegmentedSegment {
  std::string value;
  std::string label;
  std::optional<KitIcon> icon;
  bool enabled = true;
  // Shown above the segment only when asked for (showTooltip); always its
  // accessible description.
  std::optional<std::string> tooltip;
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
  // The segment buttons, in order.
  std::vector<Gtk::Widget*> segmentWidgets() const;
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
  std::unique_ptr<Gtk::Popover> tooltip_;
  Timer tooltipShown_;
};

}  // namespace vessa::ui
