#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/providers/providers.h"
#include "domain/devices/account_device_record.h"
#include "domain/hosts/account_relay_capability.h"
#include "domain/routes/iroh_presence_descriptor.h"

namespace vessa {

// What the account's devices announce on the route presence channel. Until
// this device joins that channel the snapshot is never live: it has no say
// on who is online and lists no addresses.
struct DeviceRoutes {
  bool live = false;
  std::map<std::string, std::vector<std::string>> lanAddresses;  // by installation id
  // As parsed from each device's presence; not verified yet.
  std::map<std::string, PresenceAccountRelayCapability> relayCapabilities;  // by installation id

  const std::vector<std::string>* lanAddressesFor(const std::string& installationId) const {
    const auto found = lanAddresses.find(installationId);
    return found == lanAddresses.end() ? nullptr : &found->second;
  }
  const PresenceAccountRelayCapability* relayCapabilityFor(const std::string& installationId) const {
    const auto found = relayCapabilities.find(installationId);
    return found == relayCapabilities.end() ? nullptr : &found->second;
  }
  // Endpoints and peer-to-peer descriptors are signed with the device key;
  // none is announced before this device joins the presence channel.
  std::vector<ReachableEndpoint> reachableEndpointsFor(const std::string& /*installationId*/,
                                                       const std::optional<std::string>& /*publicKey*/) const {
    return {};
  }
  std::optional<IrohPresenceDescriptor> irohPresenceFor(const std::string& /*installationId*/,
                                                        const std::optional<std::string>& /*publicKey*/) const {
    return std::nullopt;
  }

  bool operator==(const DeviceRoutes&) const = default;
};

class DeviceRoutesNotifier : public Notifier<DeviceRoutes> {
 public:
  DeviceRoutes build() override { return {}; }
  // Asks the route presence, while one runs, to announce this device again.
  void refresh() {
    if (refreshHook_) refreshHook_();
  }
  void setRefreshHook(std::function<void()> hook) { refreshHook_ = std::move(hook); }

  void replaceSnapshot(DeviceRoutes routes) { setState(std::move(routes)); }
  // What was announced stays, but nobody can tell who is online.
  void markStale() {
    if (!state().live) return;
    DeviceRoutes stale = state();
    stale.live = false;
    setState(std::move(stale));
  }
  void clear() { setState(DeviceRoutes{}); }

 private:
  std::function<void()> refreshHook_;
};

extern const NotifierProvider<DeviceRoutesNotifier> deviceRoutesProvider;

}  // namespace vessa
