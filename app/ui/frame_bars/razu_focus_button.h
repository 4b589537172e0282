#pragma once

#include <functional>

#include "domain/frame/razu_layout.h"
#include "ui/kit/action_button.h"

namespace vessa {
class AppLocalizations;
}  // namespace vessa

namespace vessa::ui {

struct RazuFocusActions {
  std::function<void()> enterDetail;
  std::function<void()> exitDetail;
  std::function<void()> enterList;
  std::function<void()> exitList;
};

// The operation bar's one button in the wide layout: it leaves the focus
// that is on, or gives the session (when one is selected) or else the list
// the whole razu.
class RazuFocusButton : public AppActionButton {
 public:
  RazuFocusButton(const AppLocalizations& texts, std::function<AppTheme()> theme, RazuFocusActions actions);

  void setState(RazuFocus focus, bool sessionSelected);
  RazuFocus focus() const { return focus_; }
  bool sessionSelected() const { return sessionSelected_; }

 private:
  const AppLocalizations& texts_;
  RazuFocusActions actions_;
  RazuFocus focus_ = RazuFocus::none;
  bool sessionSelected_ = false;
};

}  // namespace vessa::ui
