#include "state/virtual_display/mac_apps.h"

#include <utility>

#include "core/base/errors.h"
#include "core/base/log.h"
#include "l10n/gen/app_localizations.h"
#include "services/virtual_display/mac_apps_service.h"
#include "state/connection/connection_manager.h"
#include "state/connection/host_handle.h"
#include "state/kit/overlays/snack_bars.h"

namespace vessa {

MacAppsNotifier::MacAppsNotifier(ProviderContainer& container, std::string hostId)
    : container_(container), hostId_(std::move(hostId)) {}

Task<void> MacAppsNotifier::fetchIconsForPaths(std::vector<std::string>) { co_return; }

Task<std::optional<std::string>> MacAppsNotifier::bundleIdForPath(std::string bundlePath) {
  auto handle = co_await currentHostHandle(container_.read(connectionManagerProvider), hostId_);
  if (!handle) co_return std::nullopt;
  co_return co_await MacAppsService::bundleIdForPath(std::move(handle), std::move(bundlePath));
}

Task<void> MacAppsNotifier::open(std::string bundlePath) {
  auto handle = co_await currentHostHandle(container_.read(connectionManagerProvider), hostId_);
  if (!handle) throw MacAppsException("Host not connected");
  co_await MacAppsService::openApp(std::move(handle), std::move(bundlePath));
}

const ProviderFamily<Provider<MacAppsNotifier>, std::string> macAppsProvider(
    "macApps", [](Ref ref, const std::string& hostId) {
      return std::make_shared<MacAppsNotifier>(ref.container(), hostId);
    });

const ProviderFamily<Provider<const MacAppIcons>, std::string> macAppIconsProvider(
    "macAppIcons", [](Ref, const std::string&) { return std::make_shared<const MacAppIcons>(); });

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
