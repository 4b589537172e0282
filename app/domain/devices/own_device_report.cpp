#include "domain/devices/own_device_report.h"

#include "domain/devices/account_device_record.h"

namespace vessa {

std::string deviceDisplayName(const std::optional<std::string>& hostName) {
  if (!hostName) return "linux";
  std::string name = *hostName;
  constexpr std::string_view suffix = ".local";
  for (auto at = name.find(suffix); at != std::string::npos; at = name.find(suffix, at)) {
    name.erase(at, suffix.size());
  }
  return name;
}

std::optional<DeviceSemantics> localDeviceSemantics(std::string_view displayName, std::string_view user) {
  if (displayName.empty() || user.empty()) return std::nullopt;
  return DeviceSemantics{std::string(displayName), DeviceSshSemantics{std::string(user), kOwnDeviceSshPort}};
}

DeviceReportSemantics deviceReportSemantics(std::string_view fallbackName,
                                            const std::optional<DeviceSemantics>& local, bool sealedOnly) {
  if (sealedOnly) return DeviceReportSemantics{devicePlaceholderName("linux"), kOwnDeviceSshPort, std::nullopt};
  DeviceReportSemantics semantics{local ? local->name : std::string(fallbackName), std::nullopt, std::nullopt};
  if (local && local->ssh) {
    semantics.sshPort = local->ssh->port;
    semantics.sshUsername = local->ssh->username;
  }
  return semantics;
}

std::optional<Json> deviceSetupState(const std::optional<Json>& hostSetupState,
                                     const std::optional<std::string>& sshHostKeyMd5, const Json& telemetryProfile,
                                     const std::optional<Json>& connectionHealth) {
  const bool withProfile = telemetryProfile.is_object() && !telemetryProfile.empty();
  if (!hostSetupState && !withProfile && !connectionHealth) return std::nullopt;
  Json state = hostSetupState && hostSetupState->is_object() ? *hostSetupState : Json::object();
  if (hostSetupState && sshHostKeyMd5) state["ssh_host_key_md5"] = *sshHostKeyMd5;
  if (withProfile) state["connection_telemetry"] = telemetryProfile;
  if (connectionHealth) state["connection_health"] = *connectionHealth;
  return state;
}

Json ownDeviceReportParams(std::string_view installationId, const DeviceReportSemantics& semantics,
                           std::string_view publicKey, const std::optional<Json>& setupState,
                           const std::optional<std::string>& pushToken) {
  Json params = Json::object();
  params["device_installation_id"] = installationId;
  params["device_name"] = semantics.name;
  params["device_platform"] = "linux";
  params["device_public_key"] = publicKey;
  params["device_can_host"] = true;
  params["device_ssh_username"] = semantics.sshUsername ? Json(*semantics.sshUsername) : Json(nullptr);
  params["device_ssh_port"] = semantics.sshPort ? Json(*semantics.sshPort) : Json(nullptr);
  params["device_setup_state"] = setupState ? *setupState : Json(nullptr);
  params["device_app_build"] = kOwnDeviceAppBuild;
  if (pushToken) {
    params["device_push_token"] = *pushToken;
    params["device_push_provider"] = "apns";
  }
  return params;
}

}  // namespace vessa
