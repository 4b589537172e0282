#include "domain/virtual_display/screen_access_defaults.h"

#include "core/base/errors.h"
#include "core/text/json.h"

namespace vessa {

std::map<std::string, bool> decodeScreenAccessDefaults(const std::optional<std::string>& text) {
  std::map<std::string, bool> defaults;
  if (!text || text->empty()) return defaults;
  Json value;
  try {
    value = parseJson(*text);
  } catch (const FormatError&) {
    // A damaged value holds no default; the next write replaces it whole.
    return defaults;
  }
  if (!value.is_object()) return defaults;
  for (const auto& [key, flag] : value.items()) {
    if (flag.is_boolean()) defaults.emplace(key, flag.get<bool>());
  }
  return defaults;
}

std::string encodeScreenAccessDefaults(const std::map<std::string, bool>& defaults) {
  Json object = Json::object();
  for (const auto& [key, value] : defaults) object[key] = value;
  return toJsonText(object);
}

std::optional<std::string> screenAccessDefaultInstallationId(const std::string& hostId,
                                                             const std::optional<std::string>& installationId,
                                                             const std::vector<DeviceScreenAccessDefault>& devices) {
  const std::optional<std::string> wanted = hostId == kLocalScreenAccessHostId ? installationId : hostId;
  if (!wanted) return std::nullopt;
  for (const auto& device : devices) {
    if (device.installationId == *wanted) return wanted;
  }
  return std::nullopt;
}

std::map<std::string, bool> composeScreenAccessDefaults(const std::optional<std::string>& storedJson,
                                                        const std::vector<DeviceScreenAccessDefault>& devices,
                                                        const std::optional<std::string>& installationId) {
  auto defaults = decodeScreenAccessDefaults(storedJson);
  for (const auto& device : devices) {
    const bool value = device.screenAccessDefault.value_or(false);
    defaults[device.installationId] = value;
    if (installationId && device.installationId == *installationId) defaults[kLocalScreenAccessHostId] = value;
  }
  return defaults;
}

}  // namespace vessa
