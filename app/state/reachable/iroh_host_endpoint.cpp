/*
 * Runs the host side of the iroh route for one installation and reports its state to the app.
 * start() builds the listener endpoint and the lifecycle that drives it, and ties their callbacks
 * to the providers, the health and the connection log; switchesChanged() then turns the lifecycle
 * on or off. A publication from the lifecycle goes to its provider first and then to
 * followPublication(), which sets up the WebRTC acceptor for the same epoch. The callbacks hold
 * the object weakly and do nothing once stopped_ is set, so stop() withdraws the shared state
 * itself.
 */
#include "state/reachable/iroh_host_endpoint.h"

#include <exception>
#include <optional>
#include <utility>

#include "core/base/errors.h"
#include "core/base/log.h"
#include "domain/routes/iroh_p3_gate.h"
#include "services/connection/connection_diagnostics.h"
#include "services/connection/iroh_listener_endpoint.h"
#include "services/connection/iroh_transport.h"
#include "services/reachable/iroh_host_lifecycle.h"
#include "services/reachable/reachable_listener_host.h"
#include "services/routes/webrtc_listener_endpoint.h"
#include "services/routes/webrtc_p3_host_acceptor.h"
#include "services/virtual_display/vd_datagram_link.h"
#include "services/virtual_display/vd_datagram_registry.h"
#include "state/app_core/app_visibility.h"
#include "state/diagnostics/connection_diagnostics_provider.h"
#include "state/diagnostics/host_connection_health.h"
#include "state/routes/device_route_presence.h"
#include "state/routes/peer_routes.h"
#include "state/routes/webrtc_host_route.h"

namespace vessa {
namespace {

void mergeHealth(const Ref& ref, const std::string& state, const std::string& detail) {
  if (!ref.mounted()) return;
  ref.read(hostConnectionRuntimeHealthNotifierProvider.notifier())
      ->update(Json{{"iroh_state", state}, {"iroh_detail", detail}});
}

// What the health says of a route that is off: why, where it can tell.
std::string offState(const Ref& ref) {
  // The platform comes first: where it lacks the route, the account switch is not looked at. Once
  // unmounted the account cannot be read, and the answer falls back to "inactive".
  if (!irohP3EnabledFor(kRunningPlatformName)) return "disabled_platform";
  if (ref.mounted() && !*ref.read(irohP3AccountEnabledProvider)) return "disabled_account";
  return "inactive";
}

// A failed dial of this host's own endpoint, under its own installation id:
// `epoch` says which side failed ("host-endpoint" the start, "host-accept"
// the accept loop).
void recordHostFailure(const Ref& ref, const std::string& installationId, const std::string& epoch,
                       std::exception_ptr error) {
  if (!ref.mounted()) return;
  DiagnosticRecord record;
  record.candidates = {ConnectionDiagnosticCandidate::relayCandidate("iroh", "iroh", "iroh")};
  record.details["host"] = "iroh";
  record.details["endpoint_epoch"] = epoch;
  record.error = std::move(error);
  ref.read(connectionDiagnosticsLogProvider)
      ->record(installationId, ConnectionDiagnosticResult::failed, ConnectionDiagnosticStage::dial, std::move(record));
}

// The viewer's datagram link under the id its hello named; the returned
// function takes it out of the registry again.
std::function<void()> bindDatagramLink(const std::shared_ptr<IrohSSHSocket>& socket, const std::string& connectionId) {
  // A bad id throws before anything is bound or registered, so there is nothing to undo.
  if (connectionId.empty() || connectionId.size() > VdDatagramRegistry::kMaxConnectionIdBytes) {
    throw ArgumentError("Invalid video datagram connection ID");
  }
  auto link = vdDatagramLinkOf(socket->bindVideoDatagram(connectionId));
  VdDatagramRegistry::registerLink(link);
  // The function holds the link, which therefore lives at least as long as the function does, and
  // unregisters by the link rather than by its id.
  return [link] { VdDatagramRegistry::unregisterLink(link); };
}

}  // namespace

const Provider<const int> irohHostBindPortProvider("irohHostBindPort",
                                                  [](Ref) { return std::make_shared<const int>(kIrohHostBindPort); });

IrohHostEndpoint::IrohHostEndpoint(Ref ref, std::string installationId)
    : ref_(std::move(ref)), installationId_(std::move(installationId)) {}

// Does nothing after an explicit stop(). Otherwise the weak pointers no longer lock at this point,
// so callbacks set off by this stop find no object.
IrohHostEndpoint::~IrohHostEndpoint() { stop(); }

std::shared_ptr<IrohHostEndpoint> IrohHostEndpoint::start(Ref ref, std::shared_ptr<ReachableListenerHost> listener,
                                                          std::string installationId) {
  // The constructor is private, out of reach of make_shared. The shared owner has to exist before
  // the callbacks are built, as they capture a weak pointer to it.
  auto self = std::shared_ptr<IrohHostEndpoint>(new IrohHostEndpoint(ref, std::move(installationId)));
  const std::weak_ptr<IrohHostEndpoint> weak = self;
  auto transport = createIrohTransport();
  // The listener is used here before it is moved into the QUIC endpoint below; after that move the
  // parameter is empty.
  self->listener_ = listener;
  self->webRtc_ = WebRtcListenerEndpoint::create(listener);

  IrohListenerEndpointOptions endpointOptions;
  endpointOptions.transport = transport;
  endpointOptions.bindPort = *ref.read(irohHostBindPortProvider);
  // Once stopped, only stop() itself touches the app's state: the stop may
  // run while the app is ending.
  endpointOptions.onActiveChanged = [weak](std::optional<IrohRunningEndpoint> running) {
    const auto alive = weak.lock();
    if (!alive || alive->stopped_ || !alive->ref_.mounted()) return;
    auto active = alive->ref_.read(activeIrohEndpointProvider.notifier());
    if (running) {
      active->set(ActiveIrohEndpoint{running->nodeId, running->transport, running->endpoint});
    } else {
      active->set(std::nullopt);
    }
  };
  endpointOptions.onAcceptEnded = [weak](std::exception_ptr error) {
    const auto alive = weak.lock();
    if (!alive || alive->stopped_) return;
    logFailure("iroh-host", "accept stream ended", error);
    recordHostFailure(alive->ref_, alive->installationId_, "host-accept", error);
    // lifecycle_ is created after the endpoint, so it can still be null here. It is told last,
    // when the failure has already been logged and recorded.
    if (alive->lifecycle_) alive->lifecycle_->endpointEnded();
  };
  endpointOptions.bindDatagram = bindDatagramLink;
  self->endpoint_ = IrohListenerEndpoint::create(std::move(listener), std::move(endpointOptions));

  IrohHostLifecycleOptions lifecycleOptions;
  lifecycleOptions.ensureRuntime = [] { return ensureIrohRuntime(); };
  lifecycleOptions.onPublication = [weak](std::optional<IrohPresencePublication> publication) {
    const auto alive = weak.lock();
    if (!alive || alive->stopped_ || !alive->ref_.mounted()) return;
    // The WebRTC route answers offers only for the epoch of the running
    // endpoint.
    std::optional<std::string> epoch;
    // Copied out before the publication is moved into the provider; read afterwards, it would come
    // from a moved-from value.
    if (publication) epoch = publication->endpointEpoch;
    alive->ref_.read(irohPresencePublicationProvider.notifier())->replace(std::move(publication));
    alive->followPublication(epoch);
  };
  lifecycleOptions.onError = [weak](std::exception_ptr error) {
    const auto alive = weak.lock();
    if (!alive || alive->stopped_) return;
    logFailure("iroh-host", "endpoint start failed", error);
    recordHostFailure(alive->ref_, alive->installationId_, "host-endpoint", error);
  };
  lifecycleOptions.onStatus = [weak](std::string state, std::string detail) {
    const auto alive = weak.lock();
    if (!alive || alive->stopped_) return;
    // A plain "inactive" is replaced by the reason the route is off, where offState() knows one;
    // other states pass unchanged.
    mergeHealth(alive->ref_, state == "inactive" ? offState(alive->ref_) : state, detail);
  };
  self->lifecycle_ = std::make_shared<IrohHostLifecycle>(self->endpoint_, std::move(lifecycleOptions));
  // Comes last because switchesChanged() returns at once while lifecycle_ is null.
  self->switchesChanged();
  return self;
}

// The caller has checked that ref_ is mounted; the providers are read here without another test.
void IrohHostEndpoint::followPublication(const std::optional<std::string>& endpointEpoch) {
  if (!webRtc_) return;
  const auto listener = listener_.lock();
  // A listener that is gone is treated like a missing publication, as nobody could then say which
  // installations are authorized.
  if (!endpointEpoch || !listener) {
    (void)webRtc_->stopWebRtcAcceptor();
    return;
  }
  WebRtcP3HostAcceptorOptions options;
  options.createPeer = *ref_.read(webRtcPeerFactoryProvider);
  options.ensureHostAudio = *ref_.read(webRtcHostAudioProbeProvider);
  options.iceServers = *ref_.read(webRtcIceServersProvider);
  const std::weak_ptr<IrohHostEndpoint> weak = weak_from_this();
  options.record = [weak](const std::string& hostKey, ConnectionDiagnosticResult result,
                          ConnectionDiagnosticStage stage, DiagnosticRecord record) {
    const auto alive = weak.lock();
    if (!alive || alive->stopped_ || !alive->ref_.mounted()) return;
    alive->ref_.read(connectionDiagnosticsLogProvider)->record(hostKey, result, stage, std::move(record));
  };
  const std::weak_ptr<ReachableListenerHost> weakListener = listener;
  // Asked of the listener at the time of each call, not copied as a list, so a change in its
  // authorizations counts for the running acceptor. Once the listener is gone, no installation is
  // authorized.
  auto isAuthorized = [weakListener](const std::string& installationId) {
    const auto alive = weakListener.lock();
    return alive && alive->isAuthorizedInstallation(installationId);
  };
  // The acceptor is tied to one epoch, so a new publication needs a new one; it is built again
  // even when the epoch is unchanged.
  auto acceptor = WebRtcP3HostAcceptor::create(*endpointEpoch, installationId_, std::move(isAuthorized),
                                               ref_.read(webRtcP3SignalBusProvider), std::move(options));
  (void)webRtc_->startWebRtcAcceptor(std::move(acceptor));
}

void IrohHostEndpoint::switchesChanged() {
  if (stopped_ || !lifecycle_ || !ref_.mounted()) return;
  const bool enabled = *ref_.read(irohP3EnabledProvider);
  // The active switch is read only when the route is enabled; both must be on.
  const bool active = enabled && ref_.read(irohP3ActiveProvider)->value();
  // Never started, the lifecycle reports nothing: say why here.
  if (!active && !lifecycle_->isActive()) mergeHealth(ref_, offState(ref_), "unknown");
  (void)lifecycle_->setActive(active);
}

void IrohHostEndpoint::stop() {
  if (stopped_) return;
  // Set before the teardown, so callbacks set off by it return early and a second stop() does
  // nothing.
  stopped_ = true;
  if (lifecycle_) (void)lifecycle_->dispose();
  if (webRtc_) (void)webRtc_->stopWebRtcAcceptor();
  if (endpoint_) spawn(endpoint_->stopIrohEndpoint(false), "iroh host endpoint stop");
  // The parts owned here are shut down above even when unmounted; only the provider writes are
  // skipped. They are done by hand because the callbacks that normally clear these values are
  // already silenced.
  if (!ref_.mounted()) return;
  try {
    ref_.read(irohPresencePublicationProvider.notifier())->replace(std::nullopt);
    ref_.read(activeIrohEndpointProvider.notifier())->set(std::nullopt);
  } catch (const StateError&) {
    // The app is ending and its state with it: nothing is left to withdraw
    // from, and the transport closes the endpoint at exit.
  }
}

}  // namespace vessa
