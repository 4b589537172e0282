#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vessa {

// The machine a host id stands for across devices: this installation for
// "local" (none while its id is unknown), else the host id itself.
inline std::optional<std::string> machineIdForHost(std::string_view hostId,
                                                   const std::optional<std::string>& installationId) {
  if (hostId == "local") return installationId;
  return std::string(hostId);
}

}  // namespace vessa
