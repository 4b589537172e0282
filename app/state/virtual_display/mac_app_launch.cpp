#include "state/virtual_display/mac_app_launch.h"

#include <utility>

#include "core/base/errors.h"
#include "core/base/log.h"
#include "l10n/gen/app_localizations.h"
#include "state/kit/overlays/snack_bars.h"
#include "state/virtual_display/mac_apps.h"

namespace vessa {

Task<void> launchMacAppAndShow(ProviderContainer& container, std::shared_ptr<const AppLocalizations> texts,
                               MacAppLaunch launch) {
  auto apps = container.read(macAppsProvider(launch.hostId));
  const bool showInDisplay = launch.openInDisplay && launch.bundleId && !launch.bundleId->empty();
  std::string failure;
  try {
    co_await apps->open(launch.bundlePath);
  } catch (const AppError& error) {
    failure = error.message();
  }
  auto snackBars = container.read(snackBarSlotProvider);
  if (!failure.empty()) {
    if (launch.onError) launch.onError();
    if (launch.beforeReport) launch.beforeReport(false);
    snackBars->post({.kind = SnackBarKind::error, .message = texts->appsCouldNotOpen(launch.appName, failure)});
    co_return;
  }
  if (launch.beforeReport) launch.beforeReport(showInDisplay);
  if (!showInDisplay) {
    snackBars->post({.kind = SnackBarKind::success, .message = texts->appsOpened(launch.appName)});
    co_return;
  }
  snackBars->post({.kind = SnackBarKind::info, .message = texts->appsOpeningDisplay(launch.appName)});
  try {
    launch.openInDisplay(launch.hostId, *launch.bundleId);
  } catch (const AppError& error) {
    logFailure("mac apps", "showing " + launch.appName + " on the display", error.what());
  }
}

}  // namespace vessa
