/*
 * Wires a button press to a copy callback and then to `feedback_`, whose own callback is
 * `refresh`. `refresh` reads the copied state back and sets tooltip, icon and colour from it.
 */
#include "ui/kit/copy_feedback_button.h"

namespace vessa::ui {

// The base is built first from copies of `tooltip` and `theme`, so moving them into the members
// afterwards is fine.
CopyFeedbackIconButton::CopyFeedbackIconButton(std::string tooltip, std::string copiedTooltip,
                                               std::function<void()> onCopy, std::function<AppTheme()> theme,
                                               KitIcon icon)
    : AppActionButton(tooltip, ActionStyle::bare, theme, icon, true),
      tooltip_(std::move(tooltip)),
      copiedTooltip_(std::move(copiedTooltip)),
      theme_(std::move(theme)),
      icon_(icon),
      feedback_(milliseconds(1400), [this] { refresh(); }) {
  signal_clicked().connect([this, onCopy = std::move(onCopy)] {
    if (onCopy) onCopy();
    feedback_.press();
  });
}

void CopyFeedbackIconButton::refresh() {
  const bool copied = feedback_.copied();
  setTooltip(copied ? copiedTooltip_ : tooltip_);
  // The success colour, or the primary one for a theme without status colours.
  auto theme = theme_();
  // A success colour of 0 counts as not set.
  const Argb success = theme.statusColors.success != 0 ? theme.statusColors.success : theme.colorScheme.primary;
  switchIcon(copied ? KitIcon::check : icon_, copied ? std::optional(success) : std::nullopt, milliseconds(180));
}

}  // namespace vessa::ui
