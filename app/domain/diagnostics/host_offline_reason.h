#pragma once

// Why an account host is not reachable, as the session list explains it
// under a stale list.

#include <optional>
#include <string_view>

#include "core/base/instant.h"
#include "core/text/json.h"

namespace vessa {

enum class HostOfflineReason { asleep, appNotRunning, remoteLoginOff, needsUpdate };

// The decimal after the last "+" of a version such as "1.11.25+264".
std::optional<long long> hostAppBuildNumber(std::string_view appVersion);

// Online: remote login switched off, or a build of 65 or older; else none.
// Offline: seen within the last 900 s means the app is not running; never
// seen, seen earlier, or "seen" in the future means asleep.
std::optional<HostOfflineReason> hostOfflineReason(std::optional<Instant> lastSeen, bool online,
                                                   const std::optional<Json>& setupState, Instant now);

}  // namespace vessa
