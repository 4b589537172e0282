#include "services/connection/iroh_bridge_transport.h"


#include <cstdlib>
#include <typeinfo>

#include "core/base/errors.h"
#include "core/base/log.h"
#include "platform/transport_bridge/native_iroh_bridge.h"

namespace vessa {
namespace {

// Handles of another transport are a caller's fault, not a native one.
template <class Bridge, class Handle>
const Bridge& bridged(const std::shared_ptr<Handle>& handle) {
  const auto* bridge = dynamic_cast<const Bridge*>(handle.get());
  if (bridge == nullptr) throw StateError("The handle does not belong to the native transport");
  return *bridge;
}
const EndpointHandle& nativeOf(const std::shared_ptr<IrohEndpointHandle>& handle) {
  return bridged<BridgeEndpointHandle>(handle).native;
}
const ConnectionHandle& nativeOf(const std::shared_ptr<IrohConnectionHandle>& handle) {
  return bridged<BridgeConnectionHandle>(handle).native;
}
const BiStreamHandle& nativeOf(const std::shared_ptr<IrohBiStreamHandle>& handle) {
  return bridged<BridgeBiStreamHandle>(handle).native;
}

// Sent as the low bits the wire field holds.
uint32_t low32(int value) { return static_cast<uint32_t>(value); }
uint16_t low16(int value) { return static_cast<uint16_t>(value); }

}  // namespace

std::optional<IrohTransportFailure> irohFailureOf(const std::optional<TransportFailure>& failure) {
  if (!failure) return std::nullopt;
  return IrohTransportFailure{static_cast<IrohTransportErrorKind>(failure->kind), failure->message};
}

IrohTransportState irohStateOf(TransportState state) { return static_cast<IrohTransportState>(state); }

IrohOperationResult irohResultOf(const OperationResult& result) { return {irohFailureOf(result.failure)}; }

IrohStreamResult irohResultOf(const StreamResult& result) {
  IrohStreamResult mapped;
  if (result.stream) mapped.stream = std::make_shared<BridgeBiStreamHandle>(*result.stream);
  mapped.failure = irohFailureOf(result.failure);
  return mapped;
}

IrohConnectionResult irohResultOf(const ConnectionResult& result) {
  IrohConnectionResult mapped;
  if (result.connection) mapped.connection = std::make_shared<BridgeConnectionHandle>(*result.connection);
  mapped.remoteNodeId = result.remoteNodeId;
  mapped.state = irohStateOf(result.state);
  mapped.failure = irohFailureOf(result.failure);
  mapped.resolveUs = result.resolveTimeMicros;
  mapped.connectUs = result.connectTimeMicros;
  mapped.directUs = result.directPathTimeMicros;
  return mapped;
}

IrohEndpointResult irohResultOf(const EndpointResult& result) {
  IrohEndpointResult mapped;
  if (result.endpoint) mapped.endpoint = std::make_shared<BridgeEndpointHandle>(*result.endpoint);
  mapped.failure = irohFailureOf(result.failure);
  mapped.bindUs = result.bindTimeMicros;
  mapped.onlineUs = result.onlineTimeMicros;
  mapped.onlineReady = result.onlineReady;
  return mapped;
}

IrohIdentityResult irohResultOf(const IdentityResult& result) {
  IrohIdentityResult mapped;
  if (result.identity) mapped.identity = IrohEndpointIdentity{result.identity->nodeId, result.identity->ticket};
  mapped.failure = irohFailureOf(result.failure);
  return mapped;
}

IrohDatagramStatus irohResultOf(const DatagramStatus& status) {
  return IrohDatagramStatus{status.maxDatagramSize, status.queuedBytes, status.droppedDatagrams,
                            irohFailureOf(status.failure)};
}

NativeIrohBridgeApi& IrohBridgeTransport::api() const {
  return api_ != nullptr ? *api_ : NativeIrohBridge::shared().api();
}

Task<IrohEndpointResult> IrohBridgeTransport::startEndpoint(int bindPort, int onlineTimeoutMs) {
  auto started = api().startEndpoint(low32(onlineTimeoutMs), low16(bindPort));
  co_return irohResultOf(co_await started);
}

Task<IrohIdentityResult> IrohBridgeTransport::endpointIdentity(std::shared_ptr<IrohEndpointHandle> endpoint) {
  auto identity = api().endpointIdentity(nativeOf(endpoint));
  co_return irohResultOf(co_await identity);
}

Stream<IrohConnectionResult> IrohBridgeTransport::acceptConnections(std::shared_ptr<IrohEndpointHandle> endpoint) {
  return api().acceptConnections(nativeOf(endpoint)).map([](const ConnectionResult& item) {
    return irohResultOf(item);
  });
}

Task<IrohConnectionResult> IrohBridgeTransport::dial(std::shared_ptr<IrohEndpointHandle> endpoint, int timeoutMs,
                                                     IrohBytes ticket) {
  auto dialled = api().dial(nativeOf(endpoint), NativeByteList(ticket), low32(timeoutMs));
  co_return irohResultOf(co_await dialled);
}

Stream<IrohTransportState> IrohBridgeTransport::connectionEvents(std::shared_ptr<IrohConnectionHandle> connection) {
  return api().connectionEvents(nativeOf(connection)).map([](const TransportState& state) {
    return irohStateOf(state);
  });
}

Task<IrohStreamResult> IrohBridgeTransport::openBi(std::shared_ptr<IrohConnectionHandle> connection) {
  auto opened = api().openBi(nativeOf(connection));
  co_return irohResultOf(co_await opened);
}

Task<IrohStreamResult> IrohBridgeTransport::acceptBi(std::shared_ptr<IrohConnectionHandle> connection) {
  auto accepted = api().acceptBi(nativeOf(connection));
  co_return irohResultOf(co_await accepted);
}

Task<IrohOperationResult> IrohBridgeTransport::write(std::shared_ptr<IrohBiStreamHandle> stream, IrohBytes bytes) {
  auto written = api().write(nativeOf(stream), NativeByteList(bytes));
  co_return irohResultOf(co_await written);
}

Stream<IrohBytes> IrohBridgeTransport::readBytes(std::shared_ptr<IrohBiStreamHandle> stream) {
  return api().readBytes(nativeOf(stream));
}

Task<IrohOperationResult> IrohBridgeTransport::grantRead(std::shared_ptr<IrohBiStreamHandle> stream) {
  auto granted = api().grantRead(nativeOf(stream));
  co_return irohResultOf(co_await granted);
}

Task<IrohOperationResult> IrohBridgeTransport::finish(std::shared_ptr<IrohBiStreamHandle> stream) {
  auto finished = api().finish(nativeOf(stream));
  co_return irohResultOf(co_await finished);
}

Task<IrohOperationResult> IrohBridgeTransport::closeStream(std::shared_ptr<IrohBiStreamHandle> stream) {
  auto closed = api().closeStream(nativeOf(stream));
  co_return irohResultOf(co_await closed);
}

Task<IrohOperationResult> IrohBridgeTransport::destroyStream(std::shared_ptr<IrohBiStreamHandle> stream) {
  auto destroyed = api().destroyStream(nativeOf(stream));
  co_return irohResultOf(co_await destroyed);
}

Task<IrohOperationResult> IrohBridgeTransport::closeConnection(std::shared_ptr<IrohConnectionHandle> connection) {
  auto closed = api().closeConnection(nativeOf(connection));
  co_return irohResultOf(co_await closed);
}

Task<IrohOperationResult> IrohBridgeTransport::closeEndpoint(std::shared_ptr<IrohEndpointHandle> endpoint) {
  auto closed = api().closeEndpoint(nativeOf(endpoint));
  co_return irohResultOf(co_await closed);
}

Task<IrohDatagramStatus> IrohBridgeTransport::sendDatagram(std::shared_ptr<IrohConnectionHandle> connection,
                                                           IrohBytes payload) {
  auto sent = api().sendDatagram(nativeOf(connection), NativeByteList(payload));
  co_return irohResultOf(co_await sent);
}

Task<IrohDatagramStatus> IrohBridgeTransport::datagramStatus(std::shared_ptr<IrohConnectionHandle> connection) {
  auto status = api().datagramStatus(nativeOf(connection));
  co_return irohResultOf(co_await status);
}

Task<IrohOperationResult> IrohBridgeTransport::allowRelayFallback(std::shared_ptr<IrohConnectionHandle> connection) {
  // The native flag is always true: there is no call to take it back.
  auto allowed = api().allowRelayFallback(nativeOf(connection), true);
  co_return irohResultOf(co_await allowed);
}

Stream<IrohBytes> IrohBridgeTransport::readDatagrams(std::shared_ptr<IrohConnectionHandle> connection) {
  return api().readDatagrams(nativeOf(connection));
}

namespace {

std::optional<Future<void>>& runtimeAttempt() {
  static std::optional<Future<void>> attempt;
  return attempt;
}

Task<void> startRuntime() {
  std::exception_ptr failure;
  try {
    auto& bridge = NativeIrohBridge::shared();
    if (!bridge.isInitialized()) {
      auto initializing = bridge.initialize();
      co_await initializing;
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return;
  // Forgotten before the callers hear of it: the next call starts anew.
  runtimeAttempt().reset();
  logFailure("iroh", "runtime initialization", failure);
  const bool panic = errorAs<NativePanicError>(failure) != nullptr;
  throw IrohTransportException(IrohTransportFailure{
      panic ? IrohTransportErrorKind::ffiPanic : IrohTransportErrorKind::unknown,
      "Iroh runtime initialization failed (" + errorTypeName(failure) + ")"});
}

}  // namespace

Future<void> ensureIrohRuntime() {
  auto& attempt = runtimeAttempt();
  if (attempt) return *attempt;
  auto started = startRuntime().start();
  // One that failed at once has already forgotten itself.
  if (!(started.isCompleted() && started.hasError())) attempt = started;
  return started;
}

std::shared_ptr<IrohTransport> createIrohTransport() {
  static const auto transport = std::make_shared<IrohBridgeTransport>();
  return transport;
}

}  // namespace vessa
