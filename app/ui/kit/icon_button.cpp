/*
 * Keeps one string as both tooltip and label of an icon button, and runs a callback on each click.
 */
#include "ui/kit/icon_button.h"

namespace vessa::ui {

IconButton::IconButton(std::string tooltip, KitIcon icon, std::function<AppTheme()> theme,
                       std::function<void()> onPressed, ActionStyle style)
    : AppActionButton(tooltip, style, std::move(theme), icon, true),
      tooltip_(std::move(tooltip)),
      onPressed_(std::move(onPressed)) {
  setTooltip(tooltip_);
}

void IconButton::setFace(std::string tooltip, KitIcon icon) {
  tooltip_ = std::move(tooltip);
  setLabel(tooltip_);
  setTooltip(tooltip_);
  setIcon(icon);
}

// The base's click handling comes first; without a callback nothing more happens.
void IconButton::on_clicked() {
  AppActionButton::on_clicked();
  if (onPressed_) onPressed_();
}

}  // namespace vessa::ui
