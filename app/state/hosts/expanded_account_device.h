#pragma once

#include <optional>
#include <string>

#include "core/providers/providers.h"

namespace vessa {

// The installation id of the device expanded in the devices list, or none.
class ExpandedAccountDeviceNotifier : public Notifier<std::optional<std::string>> {
 public:
  std::optional<std::string> build() override { return std::nullopt; }
  void set(std::optional<std::string> installationId) { setState(std::move(installationId)); }
  // One card open at a time: opening one closes the other, again closes it.
  void toggle(const std::string& installationId) {
    setState(state() == installationId ? std::nullopt : std::optional(installationId));
  }
};

extern const NotifierProvider<ExpandedAccountDeviceNotifier> expandedAccountDeviceProvider;

}  // namespace vessa
