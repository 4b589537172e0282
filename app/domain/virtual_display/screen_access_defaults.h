#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vessa {

// The host id that stands for this installation.
inline constexpr const char* kLocalScreenAccessHostId = "local";

// The per-host defaults kept on this device, a JSON object from host id to
// a flag: entries with another value are dropped, and text that is empty,
// not JSON or not an object reads as no defaults.
std::map<std::string, bool> decodeScreenAccessDefaults(const std::optional<std::string>& text);
std::string encodeScreenAccessDefaults(const std::map<std::string, bool>& defaults);

// One of the account's devices, as far as screen access defaults go.
struct DeviceScreenAccessDefault {
  std::string installationId;
  std::optional<bool> screenAccessDefault;
  bool operator==(const DeviceScreenAccessDefault&) const = default;
};

// The installation whose device row keeps the host's default ("local" is
// this installation), or none when the host is no device of the account and
// its default lives in the local JSON.
std::optional<std::string> screenAccessDefaultInstallationId(const std::string& hostId,
                                                             const std::optional<std::string>& installationId,
                                                             const std::vector<DeviceScreenAccessDefault>& devices);

// Every default, for views: the local JSON, overridden by each device's own
// value (false when it has none), and "local" for this installation when it
// is among the devices.
std::map<std::string, bool> composeScreenAccessDefaults(const std::optional<std::string>& storedJson,
                                                        const std::vector<DeviceScreenAccessDefault>& devices,
                                                        const std::optional<std::string>& installationId);

}  // namespace vessa
