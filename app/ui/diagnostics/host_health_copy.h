#pragma once

// What the user reads about an account host that cannot be reached: a
// headline naming the host and one step that fixes it.

#include <string>
#include <string_view>

#include "domain/diagnostics/host_offline_reason.h"

namespace vessa {
class AppLocalizations;
}  // namespace vessa

namespace vessa::ui {

std::string hostOfflineHeadline(const AppLocalizations& texts, HostOfflineReason reason, std::string_view hostName);
std::string hostOfflineFix(const AppLocalizations& texts, HostOfflineReason reason);

}  // namespace vessa::ui
