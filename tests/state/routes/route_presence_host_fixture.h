#pragma once

// Computers of one account whose route presence runs a host listener on
// given public addresses, with the hosted probe as a stand-in and the
// presence refreshes counted.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "state/connection/connection_nudges.h"
#include "state/reachable/reachable_listener_provider.h"
#include "state/routes/reachable_probe.h"
#include "state/routes/device_route_presence.h"
#include "state/routes/reachable_gua_probes.h"
#include "../devices/account_actions_fixture.h"
#include "probe_service_stand_in.h"

namespace vessa::test {

// Every refresh that gets past the LAN listing hands its addresses here.
class CountingConsent final : public ConnectionTelemetryConsent {
 public:
  void networkChanged() override {}
  void observePresenceAddresses(const std::vector<std::string>&) override { ++refreshes; }
  std::size_t refreshes = 0;
};

// A cache store whose loads can be held, to change the world meanwhile.
class HeldCacheStore final : public ReachableProbeCacheStore {
 public:
  using ReachableProbeCacheStore::ReachableProbeCacheStore;
  Task<std::optional<ReachableProbeCacheEntry>> load(std::string key) override {
    if (hold) {
      // Signalled before waiting, so a test can wait for `loading`, change something and then
      // complete `hold`. A later held load finds it already completed, hence tryComplete.
      loading.tryComplete();
      auto released = hold->future();
      co_await released;
    }
    // The stored entry is read only after the release, so a held load sees what was saved in the
    // meantime.
    co_return co_await ReachableProbeCacheStore::load(std::move(key));
  }
  std::optional<Completer<void>> hold;
  Completer<void> loading;
};

class RoutePresenceHostTest : public AccountActionsTest {
 protected:
  struct Host {
    AccountComputer* computer = nullptr;
    std::shared_ptr<std::vector<ReachableGua>> guas;
    std::shared_ptr<CountingConsent> consent;
    // Null until the container first builds its cache store provider.
    std::shared_ptr<HeldCacheStore> cache;
  };

  static std::vector<ReachableGua> guasOf(const std::vector<std::string>& addresses) {
    std::vector<ReachableGua> guas;
    for (const auto& address : addresses) guas.push_back(ReachableGua{address, "eth0", GuaPrefixClass::otherGua});
    return guas;
  }

  Host& startHost(const std::string& label, const std::vector<std::string>& addresses) {
    auto host = std::make_unique<Host>();
    host->guas = std::make_shared<std::vector<ReachableGua>>(guasOf(addresses));
    host->consent = std::make_shared<CountingConsent>();
    // The lister shares this vector instead of copying it, and each listing returns what it
    // contains at that moment.
    auto guas = host->guas;
    // The Host is on the heap, so this pointer and the returned reference stay valid when the
    // unique_ptr moves into hosts_ and when hosts_ grows.
    auto* slot = host.get();
    auto& computer = startComputer(
        label, DeviceSemantics{label, std::nullopt},
        {reachableGuaListerProvider.overrideWithValue(std::make_shared<const ReachableGuaLister>(
             [guas]() -> Task<std::vector<ReachableGua>> { co_return *guas; })),
         reachableProbeClientProvider.overrideWithValue(
             std::make_shared<const ReachableProbeClient>(service_, "http://probe.test")),
         connectionTelemetryConsentProvider.overrideWithValue(host->consent),
         reachableProbeCacheStoreProvider.overrideWith([slot](Ref ref) {
           // Created inside the override because it needs the container's own preference store. If
           // the provider is built again, the Host points at the newer store.
           slot->cache = std::make_shared<HeldCacheStore>(ref.read(preferenceStoreProvider));
           return slot->cache;
         })});
    host->computer = &computer;
    // The value is dropped; the read is there to bring the presence up before the test goes on.
    computer.container->read(deviceRoutePresenceProvider);
    hosts_.push_back(std::move(host));
    return *hosts_.back();
  }

  // Points the listener at other addresses, as a network change would.
  void moveTo(Host& host, const std::vector<std::string>& addresses) {
    *host.guas = guasOf(addresses);
    // The vector must be written before this call, and in place: giving the Host a new vector
    // would leave the lister reading the old one.
    host.computer->container->read(reachableListenerProvider)->relistAddresses();
  }

  static std::optional<ReachableListenerSnapshot> snapshotOf(Host& host) {
    return *host.computer->container->read(reachableListenerSnapshotProvider);
  }
  static std::vector<ReachableGuaProbeStatus> statusesOf(Host& host) {
    return *host.computer->container->read(reachableGuaProbeStatusesProvider);
  }
  static std::shared_ptr<DeviceRoutePresence> presenceOf(Host& host) {
    return host.computer->container->read(deviceRoutePresenceProvider);
  }
  // The public addresses `viewer` sees announced by `installationId`.
  static std::vector<std::string> announcedBy(AccountComputer& viewer, const std::string& installationId) {
    std::vector<std::string> hosts;
    const auto routes = viewer.container->read(deviceRoutesProvider);
    const auto found = routes->reachableDescriptors.find(installationId);
    // An installation with no entry gives an empty list, the same as one that announces no
    // addresses.
    if (found == routes->reachableDescriptors.end()) return hosts;
    for (const auto& descriptor : found->second) hosts.push_back(descriptor.host);
    return hosts;
  }

  std::shared_ptr<ProbeServiceStandIn> service_ = std::make_shared<ProbeServiceStandIn>();
  std::vector<std::unique_ptr<Host>> hosts_;
};

}  // namespace vessa::test
