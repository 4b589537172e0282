/*
 * Opens an app on a Mac host and sends the outcome to the message target the launch supplies. The
 * display probe, the reload of the app list and the wait for the display are spawned, so the
 * caller waits just for the app to open. Failing to open and failing to show later are reported on
 * separate paths, as the app stays open in the second case.
 */
#include "state/virtual_display/mac_app_launch.h"

#include <exception>
#include <utility>

#include "core/base/errors.h"
#include "core/base/log.h"
#include "l10n/gen/app_localizations.h"
#include "state/connection/host_not_connected_error.h"
#include "state/virtual_display/host_displays.h"
#include "state/virtual_display/mac_apps.h"

namespace vessa {
namespace {

Task<void> probeAfterLaunch(std::shared_ptr<HostDisplaysNotifier> displays) { co_await displays->probe(); }

Task<void> reloadAfterLaunch(std::shared_ptr<MacAppsNotifier> apps) { co_await apps->refreshQuietly(); }

}  // namespace

Task<void> reportShowFailure(Future<void> showing, MacAppMessages messages,
                           std::shared_ptr<const AppLocalizations> texts, std::string name) {
  std::exception_ptr failure;
  try {
    co_await std::move(showing);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return;
  logFailure("mac apps", "showing " + name + " on the display", failure);
  // The target must not be empty, since calling an empty std::function throws;
  // launchMacAppAndShow() checks that before handing it over.
  messages(SnackBarData{.kind = SnackBarKind::error,
                        .message = texts->appsCouldNotShowDisplay(name, hostOperationErrorText(*texts, failure))});
}

MacAppMessages snackBarsWhile(ProviderContainer& container, std::function<bool()> mounted) {
  // The container is captured by reference and must outlive the returned function. Without a
  // `mounted` check the message is posted unconditionally.
  return [&container, mounted = std::move(mounted)](SnackBarData bar) {
    if (!mounted || mounted()) container.read(snackBarSlotProvider)->post(std::move(bar));
  };
}

Task<void> launchMacAppAndShow(ProviderContainer& container, std::shared_ptr<const AppLocalizations> texts,
                               MacAppLaunch launch) {
  std::exception_ptr failure;
  try {
    auto apps = container.read(macAppsProvider(launch.hostId).notifier());
    auto opening = apps->open(launch.path);
    co_await std::move(opening);
    // An app without a bundle id cannot be asked for in the display, so it is reported as plainly
    // opened even when onShowApp is set.
    const bool showInDisplay = launch.onShowApp && launch.bundleId && !launch.bundleId->empty();
    if (!launch.viewingDisplay && !showInDisplay) {
      spawn(probeAfterLaunch(container.read(hostDisplaysProvider(launch.hostId).notifier())),
            "probing the displays after a launch");
    }
    spawn(reloadAfterLaunch(apps), "reloading the apps after a launch");
    MacAppMessages messages = launch.onOpened ? launch.onOpened(showInDisplay) : launch.context;
    // An empty target also stops the show: the display is not asked for an app whose caller is
    // gone.
    if (!messages) co_return;
    if (!showInDisplay) {
      messages(SnackBarData{.kind = SnackBarKind::success, .message = texts->appsOpened(launch.name)});
      co_return;
    }
    messages(SnackBarData{.kind = SnackBarKind::success, .message = texts->appsOpeningDisplay(launch.name)});
    auto showing = launch.onShowApp(*launch.bundleId);
    spawn(reportShowFailure(std::move(showing), std::move(messages), texts, launch.name),
          "showing an opened app");
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return;
  if (launch.onFailed) launch.onFailed();
  if (launch.context) {
    launch.context(
        SnackBarData{.kind = SnackBarKind::error,
                     .message = texts->appsCouldNotOpen(launch.name, hostOperationErrorText(*texts, failure))});
  }
}

}  // namespace vessa
