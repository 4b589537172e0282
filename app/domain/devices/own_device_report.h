#pragma once

// What this computer tells the account about itself, as pure rules: the name
// it goes by, its SSH login and the report's parameters.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/text/json.h"
#include "domain/devices/device_semantics.h"

namespace vessa {

inline constexpr std::int64_t kOwnDeviceAppBuild = 264;
inline constexpr std::int64_t kOwnDeviceSshPort = 22;

// The host name without any ".local"; "linux" when it cannot be read.
std::string deviceDisplayName(const std::optional<std::string>& hostName);

// The display name with the login `user` on port 22; none when either is
// empty.
std::optional<DeviceSemantics> localDeviceSemantics(std::string_view displayName, std::string_view user);

// The name and SSH login a report carries in plain.
struct DeviceReportSemantics {
  std::string name;
  std::optional<std::int64_t> sshPort;
  std::optional<std::string> sshUsername;

  bool operator==(const DeviceReportSemantics&) const = default;
};

// An account that keeps names sealed gets the platform placeholder and port
// 22 without a user; otherwise the local semantics, or the fallback name
// without a login.
DeviceReportSemantics deviceReportSemantics(std::string_view fallbackName,
                                            const std::optional<DeviceSemantics>& local, bool sealedOnly);

// The setup state a report carries: host setup's state with the host key
// fingerprint, then "connection_telemetry" when the profile is not empty and
// "connection_health" when there is health; none when none of them exists.
std::optional<Json> deviceSetupState(const std::optional<Json>& hostSetupState,
                                     const std::optional<std::string>& sshHostKeyMd5, const Json& telemetryProfile,
                                     const std::optional<Json>& connectionHealth);

// The parameters of report_device in their order. The push provider goes
// with a push token only.
Json ownDeviceReportParams(std::string_view installationId, const DeviceReportSemantics& semantics,
                           std::string_view publicKey, const std::optional<Json>& setupState,
                           const std::optional<std::string>& pushToken);

}  // namespace vessa
