#pragma once

#include <functional>
#include <string>

#include "state/kit/copy_feedback.h"
#include "ui/kit/action_button.h"

namespace vessa::ui {

// A small copy button that confirms in place: its icon turns into a check in
// the success colour and its tooltip into "Copied" for 1.4 s after each
// press, instead of posting a bar. The two icons cross-fade and scale into
// each other in 180 ms.
class CopyFeedbackIconButton : public AppActionButton {
 public:
  CopyFeedbackIconButton(std::string tooltip, std::string copiedTooltip, std::function<void()> onCopy,
                         std::function<AppTheme()> theme, KitIcon icon = KitIcon::contentCopy);
  bool copied() const { return feedback_.copied(); }

 private:
  void refresh();
  std::string tooltip_;
  std::string copiedTooltip_;
  std::function<AppTheme()> theme_;
  KitIcon icon_;
  CopyFeedback feedback_;
};

}  // namespace vessa::ui
