/*
 * Offers a user without a host two buttons in a dialog, waits for the route to close and runs the
 * callback only when the answer is the one of the primary button.
 */
#include "ui/diagnostics/need_host_dialog.h"

#include <string>
#include <utility>

#include "l10n/gen/app_localizations.h"
#include "ui/kit/overlays/unified_overlay.h"

namespace vessa::ui {

namespace {
// Set as the action's value and compared with the answer, so both sides must use this one
// constant.
constexpr const char* kShowMeHow = "show-me-how";
}  // namespace

Task<void> showNeedHostDialog(UnifiedOverlay& overlay, const AppLocalizations& texts,
                              std::function<AppTheme()> theme, std::function<void()> showMeHow) {
  OverlayOptions options;
  options.asDialog = true;
  options.title = std::string(texts.profileAddComputer());
  options.description = std::string(texts.commonInstallVessaLinkComputer());
  OverlayAction showAction;
  showAction.label = std::string(texts.commonShowMeHow());
  showAction.style = ActionStyle::primary;
  showAction.value = kShowMeHow;
  options.actions = {UnifiedOverlay::cancelAction(texts, theme, std::string(texts.commonGot())),
                     UnifiedOverlay::actionView(std::move(showAction), theme)};
  options.actionsAlignment = ActionsAlignment::end;
  const auto answer = co_await overlay.show(std::move(options));
  // An empty answer compares unequal, so a dismissed dialog runs nothing, and an empty callback is
  // skipped. The callback was taken by value, so it lives in the coroutine across the wait.
  if (answer == kShowMeHow && showMeHow) showMeHow();
}

}  // namespace vessa::ui
