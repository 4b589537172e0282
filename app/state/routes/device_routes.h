#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/providers.h"

namespace vessa {

// What the account's devices announce on the route presence channel. Until
// this device joins that channel the snapshot is never live: it has no say
// on who is online and lists no addresses.
struct DeviceRoutes {
  bool live = false;
  std::map<std::string, std::vector<std::string>> lanAddresses;  // by installation id

  const std::vector<std::string>* lanAddressesFor(const std::string& installationId) const {
    const auto found = lanAddresses.find(installationId);
    return found == lanAddresses.end() ? nullptr : &found->second;
  }

  bool operator==(const DeviceRoutes&) const = default;
};

class DeviceRoutesNotifier : public Notifier<DeviceRoutes> {
 public:
  DeviceRoutes build() override { return {}; }
  // Nothing to refresh before this device joins the presence channel.
  void refresh() {}
};

inline const NotifierProvider<DeviceRoutesNotifier> deviceRoutesProvider("deviceRoutes");

}  // namespace vessa
