#pragma once

// Opening an application bundle on a macOS host from a tap, and what the
// user is told about it.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/async/future.h"
#include "core/async/task.h"
#include "core/providers/providers.h"
#include "state/kit/overlays/snack_bars.h"

namespace vessa {

class AppLocalizations;

// Where a launch's messages go. An empty target shows nothing; a view that
// may go away posts only while it is still there (see snackBarsWhile).
using MacAppMessages = std::function<void(SnackBarData)>;

// Posts to the app's snack bar slot while `mounted` says the view is there.
MacAppMessages snackBarsWhile(ProviderContainer& container, std::function<bool()> mounted);

struct MacAppLaunch {
  // The calling view: "Couldn't open …" goes there.
  MacAppMessages context;
  std::optional<std::string> bundleId;
  // The frame's display screen is open: the launch makes no display probe.
  bool viewingDisplay = false;
  std::string hostId;
  std::string name;
  // Runs when the launch failed, before its message shows.
  std::function<void()> onFailed;
  // Runs once the app is open, told whether it is about to show in the
  // display; gives back where the success messages go (empty: the caller
  // is gone). Without it they go to `context`.
  std::function<MacAppMessages(bool showInDisplay)> onOpened;
  // Shows the opened app in the display by its bundle id; may fail later.
  std::function<Future<void>(std::string bundleId)> onShowApp;
  std::string path;
};

// Waits for a show in the display and, when it fails, says "Couldn't show
// … on display: …" there; what was opened stays open.
Task<void> reportShowFailure(Future<void> showing, MacAppMessages messages,
                             std::shared_ptr<const AppLocalizations> texts, std::string name);

// Opens the bundle on its host and reports it: "Opened …", or "Opening …
// on display…" with the display asked to show it; on failure "Couldn't
// open …: …". Completes without waiting for the display.
Task<void> launchMacAppAndShow(ProviderContainer& container, std::shared_ptr<const AppLocalizations> texts,
                               MacAppLaunch launch);

}  // namespace vessa
