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
#include "state/routes/broadcast_sender.h"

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

// Carries the WebRTC route's signals over the route presence channel: the
// presence service attaches the sender that broadcasts them while it is
// subscribed, and hands every broadcast it hears to `receive`. Main loop only.
class WebRtcP3SignalBus {
 public:
  // Broadcasts a wire object; true when the channel accepted it.
  using Sender = BroadcastSender;

  WebRtcP3SignalBus();

  // Signals received after the listener subscribed; every listener runs
  // inside the `receive` that brought the signal.
  Stream<WebRtcP3Signal> signals() const { return signals_.stream(); }
  // StateError when no sender is attached or it refuses the signal;
  // TimeoutError when it gives no answer within 3 s.
  Task<void> send(WebRtcP3Signal signal);
  // A broadcast as the channel delivers it, enveloped or flat; malformed
  // ones are dropped with a log line naming their members.
  void receive(const Json& message);

  void attach(std::shared_ptr<const Sender> sender) { sender_ = std::move(sender); }
  // Only the sender that was attached: a newer subscription may have put its
  // own in place meanwhile.
  void detach(const std::shared_ptr<const Sender>& sender) {
    if (sender_ == sender) sender_.reset();
  }
  bool hasSender() const { return sender_ != nullptr; }
  // Drops the sender and ends the stream; later signals are dropped.
  void close();

 private:
  StreamController<WebRtcP3Signal> signals_;
  std::shared_ptr<const Sender> sender_;
};
// Created on first read.
extern const Provider<WebRtcP3SignalBus> webRtcP3SignalBusProvider;

}  // namespace vessa
