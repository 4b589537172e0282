#pragma once

// The peer-to-peer routes' switches and shared parts, read by the route race
// of paired machines: whether the QUIC route may run, the QUIC endpoint this
// device runs as a host, and the bus the WebRTC route signals over.

#include <memory>
#include <optional>
#include <string>

#include "core/async/stream.h"
#include "core/providers/providers.h"
#include "core/text/json.h"

namespace vessa {

class IrohTransport;

// Whether this platform is one with the QUIC route (Linux is).
bool irohP3EnabledFor();
// Whether the signed-in account allows the QUIC route. No account grants it
// in this build: false.
extern const Provider<const bool> irohP3AccountEnabledProvider;
// irohP3EnabledFor() and the account's consent.
extern const Provider<const bool> irohP3EnabledProvider;

// The QUIC endpoint this device runs as a host, with its transport.
struct ActiveIrohEndpoint {
  std::string endpointId;
  std::shared_ptr<IrohTransport> transport;

  bool operator==(const ActiveIrohEndpoint&) const = default;
};
// Set by the reachable listener while it runs one; none until then.
class ActiveIrohEndpointNotifier : public Notifier<std::optional<ActiveIrohEndpoint>> {
 public:
  std::optional<ActiveIrohEndpoint> build() override { return std::nullopt; }
  void set(std::optional<ActiveIrohEndpoint> endpoint) { setState(std::move(endpoint)); }
};
extern const NotifierProvider<ActiveIrohEndpointNotifier> activeIrohEndpointProvider;

// The WebRTC route's signals as the route presence channel delivers them.
// No sender is attached yet, so nothing is sent.
class WebRtcP3SignalBus {
 public:
  Stream<Json> signals() const { return signals_.stream(); }
  void receive(const Json& message);
  void close() { signals_.close(); }

 private:
  StreamController<Json> signals_ = StreamController<Json>::broadcast(false);
};
// Created on first read.
extern const Provider<WebRtcP3SignalBus> webRtcP3SignalBusProvider;

}  // namespace vessa
