#pragma once

// What the file browser asks of a macOS host's applications: their icons,
// a bundle's identifier, and opening one. The application catalogue fills
// the icon map; until it reads a host the map stays empty.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/task.h"
#include "core/providers/providers.h"

namespace vessa {

class AppLocalizations;

class MacAppsNotifier {
 public:
  MacAppsNotifier(ProviderContainer& container, std::string hostId);

  // Asks for the icons of bundles not in the host's icon map. Nothing is
  // fetched before the catalogue reads the host.
  Task<void> fetchIconsForPaths(std::vector<std::string> paths);
  // The bundle's identifier as the host reports it; none when unknown or
  // the host is not connected.
  Task<std::optional<std::string>> bundleIdForPath(std::string bundlePath);
  // Opens the bundle on the host; MacAppsException on failure, "Host not
  // connected" without a link.
  Task<void> open(std::string bundlePath);

 private:
  ProviderContainer& container_;
  std::string hostId_;
};

extern const ProviderFamily<Provider<MacAppsNotifier>, std::string> macAppsProvider;

// Bundle path to icon image bytes, per host.
using MacAppIcons = std::map<std::string, std::vector<unsigned char>>;
extern const ProviderFamily<Provider<const MacAppIcons>, std::string> macAppIconsProvider;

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
