#pragma once

// The peer-to-peer routes' switches and shared parts, read by the route race
// of paired machines: whether the QUIC route may run, the QUIC endpoint this
// device runs as a host, and the bus the WebRTC route signals over.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/async/stream.h"
#include "core/async/task.h"
#include "core/providers/providers.h"
#include "core/text/json.h"
#include "domain/routes/webrtc_p3_signal.h"
#include "services/routes/webrtc_p3_signal_bus.h"

namespace vessa {

class IrohEndpointHandle;
class IrohTransport;

// Whether the signed-in account allows the QUIC route (its `iroh_p3`
// attribute); false while nobody is signed in or the user is loading.
extern const Provider<const bool> irohP3AccountEnabledProvider;
// The running platform has the route and the account allows it.
extern const Provider<const bool> irohP3EnabledProvider;

// The QUIC endpoint this device runs as a host, with its transport: client
// dials from this device go out through it instead of starting their own.
struct ActiveIrohEndpoint {
  std::string endpointId;  // its node id
  std::shared_ptr<IrohTransport> transport;
  std::shared_ptr<IrohEndpointHandle> endpoint;

  bool operator==(const ActiveIrohEndpoint&) const = default;
};
// Set by the reachable listener while an endpoint of it runs and is not
// retired; none until then.
class ActiveIrohEndpointNotifier : public Notifier<std::optional<ActiveIrohEndpoint>> {
 public:
  std::optional<ActiveIrohEndpoint> build() override { return std::nullopt; }
  void set(std::optional<ActiveIrohEndpoint> endpoint) { setState(std::move(endpoint)); }
  // Clears only while `endpoint` is the one held: a failed start must not
  // clear an endpoint that replaced it meanwhile.
  void clearIf(const std::shared_ptr<IrohEndpointHandle>& endpoint);
};
extern const NotifierProvider<ActiveIrohEndpointNotifier> activeIrohEndpointProvider;

// Created on first read.
extern const Provider<WebRtcP3SignalBus> webRtcP3SignalBusProvider;

}  // namespace vessa
