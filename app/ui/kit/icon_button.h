#pragma once

// The kit's icon-only button: its tooltip is also its label and accessible
// name, so a screen reader reads the purpose, never the glyph's code point.

#include <functional>
#include <string>

#include "ui/kit/action_button.h"

namespace vessa::ui {

class IconButton : public AppActionButton {
 public:
  IconButton(std::string tooltip, KitIcon icon, std::function<AppTheme()> theme, std::function<void()> onPressed = {},
             ActionStyle style = ActionStyle::bare);

  // Tooltip and accessible name change together.
  void setFace(std::string tooltip, KitIcon icon);
  const std::string& tooltip() const { return tooltip_; }

 protected:
  void on_clicked() override;

 private:
  std::string tooltip_;
  std::function<void()> onPressed_;
};

}  // namespace vessa::ui
