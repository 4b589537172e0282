#pragma once

#include <optional>
#include <string>

#include "core/providers.h"

namespace vessa {

// The installation id of the device expanded in the devices list, or none.
class ExpandedAccountDeviceNotifier : public Notifier<std::optional<std::string>> {
 public:
  std::optional<std::string> build() override { return std::nullopt; }
  void set(std::optional<std::string> installationId) { setState(std::move(installationId)); }
};

inline const NotifierProvider<ExpandedAccountDeviceNotifier> expandedAccountDeviceProvider("expandedAccountDevice");

}  // namespace vessa
