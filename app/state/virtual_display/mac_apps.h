#pragma once

// What views know of a macOS host's applications: their icons, a bundle's
// identifier, and opening one. The application catalogue fills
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

}  // namespace vessa
