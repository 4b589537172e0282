#include "domain/devices/device_seal_manifest.h"

#include <set>
#include <string>
#include <utility>

namespace vessa {

std::vector<DeviceSealRecipient> readDeviceSealManifest(const Json& answer) {
  std::vector<DeviceSealRecipient> manifest;
  if (!answer.is_array() || answer.empty() || answer.size() > DeviceEnvelopeSeal::maxRecipients) return manifest;
  std::set<std::string> ids;
  for (const auto& entry : answer) {
    auto recipient = DeviceSealRecipient::tryParse(entry);
    if (!recipient || !ids.insert(recipient->recipientId).second ||
        (!manifest.empty() && recipient->recipientEpoch != manifest.front().recipientEpoch)) {
      return {};
    }
    manifest.push_back(std::move(*recipient));
  }
  return manifest;
}

}  // namespace vessa
