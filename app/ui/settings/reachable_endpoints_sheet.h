#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "domain/devices/account_device_record.h"
#include "theme/app_theme.h"

namespace vessa {
class AppLocalizations;
}  // namespace vessa

namespace vessa::ui {

class UnifiedOverlay;

// "host:port", with an IPv6 host in brackets.
std::string endpointAddress(const ReachableEndpoint& endpoint);

// A sheet listing where the device can be reached from outside its local
// network, read only: the addresses are changed on that device.
Future<std::optional<std::string>> showReachableEndpointsSheet(UnifiedOverlay& overlay, const AppLocalizations& texts,
                                                               std::function<AppTheme()> theme,
                                                               const std::vector<ReachableEndpoint>& endpoints,
                                                               const std::string& installationId);

}  // namespace vessa::ui
