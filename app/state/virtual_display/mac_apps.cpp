#include "state/virtual_display/mac_apps.h"

#include <utility>

#include "core/base/errors.h"
#include "services/virtual_display/mac_apps_service.h"
#include "state/connection/connection_manager.h"
#include "state/connection/host_handle.h"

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

}  // namespace vessa
