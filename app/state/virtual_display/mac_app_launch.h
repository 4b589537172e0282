#pragma once

// Opening an application bundle on a macOS host from a tap, and what the
// user is told about it.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/async/task.h"
#include "core/providers/providers.h"

namespace vessa {

class AppLocalizations;

struct MacAppLaunch {
  std::optional<std::string> bundleId;
  bool displayOpen = false;
  std::string hostId;
  std::string appName;
  std::string bundlePath;
  // Runs when the launch failed, before its bar shows.
  std::function<void()> onError;
  // Runs before a result is reported, told whether the app is about to show
  // in the display (a dock can make way then).
  std::function<void(bool showInDisplay)> beforeReport;
  // Opens the application in the display view; none when there is no such
  // view.
  std::function<void(const std::string& hostId, const std::string& bundleId)> openInDisplay;
};

// Opens the bundle on its host and reports it in a snack bar: "Opened …",
// or "Opening … on display…" and the display asked to show it; on failure
// "Couldn't open …: …".
Task<void> launchMacAppAndShow(ProviderContainer& container, std::shared_ptr<const AppLocalizations> texts,
                               MacAppLaunch launch);

}  // namespace vessa
