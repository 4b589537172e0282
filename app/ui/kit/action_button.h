#pragma once

#include <gtkmm/button.h>

#include <functional>
#include <optional>
#include <string>

#include "state/kit/action_button_painter.h"
#include "ui/kit/tooltip_key.h"

namespace vessa::ui {

// The kit's action button, painted by the kit's painter in the colours of
// its style; a real button for focus, keyboard and accessibility. Disabled
// (insensitive) it shows its style's disabled colours, its surface moving to
// them in 200 ms as it does for every change of colour. Icon-only, its label
// is its tooltip and accessible name.
class AppActionButton : public Gtk::Button {
 public:
  AppActionButton(std::string label, ActionStyle style, std::function<AppTheme()> theme,
                  std::optional<KitIcon> icon = std::nullopt, bool iconOnly = false);
  ~AppActionButton() override;

  void setActive(bool active);
  // A running dot on the icon.
  void setRunning(bool running);
  // Drawn as disabled while it still acts.
  void setDimmed(bool dimmed);
  void setIcon(std::optional<KitIcon> icon);
  // Also the accessible name.
  void setLabel(std::string label);
  // Changes the icon and the foreground with the two icons fading and
  // scaling into each other over `duration` of the loop's clock, the new one
  // easing out, the old one easing in.
  void switchIcon(KitIcon icon, std::optional<Argb> foreground, Duration duration);
  void setForeground(std::optional<Argb> foreground);
  // The icon's fill, 0 outlined to 1 filled; none draws it as named.
  void setIconFill(std::optional<double> fill);
  void setTooltip(std::optional<std::string> tooltip);
  // A key by which the caller shows the tooltip on demand; it shows nothing
  // while the button has no tooltip.
  void setTooltipKey(TooltipKey key);
  const ActionButtonPaint& paintState() const { return paint_; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  bool on_enter_notify_event(GdkEventCrossing* event) override;
  bool on_leave_notify_event(GdkEventCrossing* event) override;

 private:
  ActionButtonPaint paint_;
  ActionButtonColorTransition colors_;
  guint colorTick_ = 0;
  struct IconChange {
    KitIcon from;
    Argb foreground;
    MonoTime start;
    Duration duration;
  };
  std::optional<IconChange> iconChange_;
  guint iconTick_ = 0;
  std::function<AppTheme()> theme_;
  std::optional<std::string> tooltip_;
  // What the tooltip shows now; none before the first.
  std::optional<std::optional<std::string>> attachedTooltip_;
  TooltipKey tooltipKey_;
  bool running_ = false;
  bool dimmed_ = false;
};

}  // namespace vessa::ui
