#include "domain/diagnostics/host_offline_reason.h"

#include <charconv>
#include <chrono>

#include "core/text/text_trim.h"

namespace vessa {
namespace {

// Host builds up to this one lack what this app needs of a host.
constexpr long long kLastOutdatedHostBuild = 65;
constexpr auto kAppStoppedWindow = std::chrono::seconds(900);

}  // namespace

std::optional<long long> hostAppBuildNumber(std::string_view appVersion) {
  const auto plus = appVersion.rfind('+');
  if (plus == std::string_view::npos || plus + 1 == appVersion.size()) return std::nullopt;
  const std::string_view digits = trimWhiteSpace(appVersion.substr(plus + 1));
  long long build = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), build);
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
  return build;
}

std::optional<HostOfflineReason> hostOfflineReason(std::optional<Instant> lastSeen, bool online,
                                                   const std::optional<Json>& setupState, Instant now) {
  if (online) {
    if (!setupState || !setupState->is_object()) return std::nullopt;
    const auto remoteLogin = setupState->find("remote_login");
    if (remoteLogin != setupState->end() && remoteLogin->is_boolean() && !remoteLogin->get<bool>()) {
      return HostOfflineReason::remoteLoginOff;
    }
    const auto version = setupState->find("app_version");
    if (version == setupState->end() || !version->is_string()) return std::nullopt;
    const auto build = hostAppBuildNumber(version->get<std::string>());
    if (build && *build <= kLastOutdatedHostBuild) return HostOfflineReason::needsUpdate;
    return std::nullopt;
  }
  if (!lastSeen) return HostOfflineReason::asleep;
  const auto age = now - *lastSeen;
  if (age >= std::chrono::seconds(0) && age <= kAppStoppedWindow) return HostOfflineReason::appNotRunning;
  return HostOfflineReason::asleep;
}

}  // namespace vessa
