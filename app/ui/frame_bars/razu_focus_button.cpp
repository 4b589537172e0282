/*
 * A button whose meaning follows the state last given to setState. A click only runs one of four
 * callbacks and leaves the focus as it is, so the label and icon move on when the owner calls
 * setState again.
 */
#include "ui/frame_bars/razu_focus_button.h"

#include "l10n/gen/app_localizations.h"

namespace vessa::ui {

RazuFocusButton::RazuFocusButton(const AppLocalizations& texts, std::function<AppTheme()> theme,
                                 RazuFocusActions actions)
    : AppActionButton(std::string(texts.shellFocusListOn()), ActionStyle::bare, std::move(theme), KitIcon::viewList,
                      true),
      texts_(texts),
      actions_(std::move(actions)) {
  set_name("razu-focus-button");
  signal_clicked().connect([this] {
    // The focus is checked before the session, so leaving comes first: with the list focused and a
    // session selected, a click runs exitList, not enterDetail.
    const auto& action = focus_ == RazuFocus::detail ? actions_.exitDetail
                         : focus_ == RazuFocus::list ? actions_.exitList
                         : sessionSelected_          ? actions_.enterDetail
                                                     : actions_.enterList;
    if (action) action();
  });
  // Takes the same path as later updates, so the tooltip and active look match the state from the
  // start.
  setState(RazuFocus::none, false);
}

void RazuFocusButton::setState(RazuFocus focus, bool sessionSelected) {
  focus_ = focus;
  sessionSelected_ = sessionSelected;
  std::string_view label;
  KitIcon icon = KitIcon::viewList;
  switch (focus) {
    case RazuFocus::detail:
      label = texts_.shellFocusDetailOff();
      icon = KitIcon::viewSidebar;
      break;
    case RazuFocus::list:
      label = texts_.shellFocusListOff();
      icon = KitIcon::verticalSplit;
      break;
    case RazuFocus::none:
      label = sessionSelected ? texts_.shellFocusDetailOn() : texts_.shellFocusListOn();
      icon = sessionSelected ? KitIcon::openInFull : KitIcon::viewList;
      break;
  }
  setLabel(std::string(label));
  setTooltip(std::string(label));
  setIcon(icon);
  setActive(focus != RazuFocus::none);
}

}  // namespace vessa::ui
