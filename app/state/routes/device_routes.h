#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "core/providers/providers.h"
#include "domain/hosts/device_routes.h"

namespace vessa {

class ConnectionDiagnostics;

// Owner of the routes snapshot. Until this device joins the presence
// channel the snapshot is never live: it has no say on who is online and
// lists no addresses.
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
    if (!state().isLive) return;
    DeviceRoutes stale = state();
    stale.isLive = false;
    setState(std::move(stale));
  }
  void clear() { setState(DeviceRoutes{}); }
  // Drops descriptors and capabilities no longer fresh at `now`, each
  // expired reachable descriptor noted through `record`; installations left
  // without any lose their entry. Nothing dropped leaves the snapshot as is.
  void expireGuaDescriptors(Instant now, const PresenceVerifyRecorder& record);

 private:
  std::function<void()> refreshHook_;
};

extern const NotifierProvider<DeviceRoutesNotifier> deviceRoutesProvider;

// Writes presence verification events to the connection log, keyed by the
// installation id at the stage presenceVerify.
PresenceVerifyRecorder presenceVerifyDiagnostics(std::shared_ptr<ConnectionDiagnostics> log);

}  // namespace vessa
