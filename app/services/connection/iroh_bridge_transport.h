#pragma once

// The transport over the native library's bridge: each operation is the
// native call of the same name, its records mapped into the app's.

#include <memory>
#include <optional>

#include "platform/transport_bridge/native_iroh_handles.h"
#include "platform/transport_bridge/native_iroh_wire_records.h"
#include "services/connection/iroh_transport.h"

namespace vessa {

class NativeIrohBridgeApi;

// Each holds one native handle, and with it one native reference, released
// when the wrapper goes.
class BridgeEndpointHandle final : public IrohEndpointHandle {
 public:
  explicit BridgeEndpointHandle(EndpointHandle native) : native(std::move(native)) {}
  const EndpointHandle native;
};
class BridgeConnectionHandle final : public IrohConnectionHandle {
 public:
  explicit BridgeConnectionHandle(ConnectionHandle native) : native(std::move(native)) {}
  const ConnectionHandle native;
};
class BridgeBiStreamHandle final : public IrohBiStreamHandle {
 public:
  explicit BridgeBiStreamHandle(BiStreamHandle native) : native(std::move(native)) {}
  const BiStreamHandle native;
};

// The native records as the app sees them.
std::optional<IrohTransportFailure> irohFailureOf(const std::optional<TransportFailure>& failure);
IrohTransportState irohStateOf(TransportState state);
IrohOperationResult irohResultOf(const OperationResult& result);
IrohStreamResult irohResultOf(const StreamResult& result);
IrohConnectionResult irohResultOf(const ConnectionResult& result);
IrohEndpointResult irohResultOf(const EndpointResult& result);
IrohIdentityResult irohResultOf(const IdentityResult& result);
IrohDatagramStatus irohResultOf(const DatagramStatus& status);

// Stateless; reaches the shared bridge on each call, which every caller has
// started through ensureIrohRuntime.
class IrohBridgeTransport final : public IrohTransport {
 public:
  // `api` is for tests; by default the shared bridge's call builder.
  explicit IrohBridgeTransport(NativeIrohBridgeApi* api = nullptr) : api_(api) {}

  Task<IrohEndpointResult> startEndpoint(int bindPort = 0, int onlineTimeoutMs = 3000) override;
  Task<IrohIdentityResult> endpointIdentity(std::shared_ptr<IrohEndpointHandle> endpoint) override;
  Stream<IrohConnectionResult> acceptConnections(std::shared_ptr<IrohEndpointHandle> endpoint) override;
  Task<IrohConnectionResult> dial(std::shared_ptr<IrohEndpointHandle> endpoint, int timeoutMs,
                                  IrohBytes ticket) override;
  Stream<IrohTransportState> connectionEvents(std::shared_ptr<IrohConnectionHandle> connection) override;
  Task<IrohStreamResult> openBi(std::shared_ptr<IrohConnectionHandle> connection) override;
  Task<IrohStreamResult> acceptBi(std::shared_ptr<IrohConnectionHandle> connection) override;
  Task<IrohOperationResult> write(std::shared_ptr<IrohBiStreamHandle> stream, IrohBytes bytes) override;
  Stream<IrohBytes> readBytes(std::shared_ptr<IrohBiStreamHandle> stream) override;
  Task<IrohOperationResult> grantRead(std::shared_ptr<IrohBiStreamHandle> stream) override;
  Task<IrohOperationResult> finish(std::shared_ptr<IrohBiStreamHandle> stream) override;
  Task<IrohOperationResult> closeStream(std::shared_ptr<IrohBiStreamHandle> stream) override;
  Task<IrohOperationResult> destroyStream(std::shared_ptr<IrohBiStreamHandle> stream) override;
  Task<IrohOperationResult> closeConnection(std::shared_ptr<IrohConnectionHandle> connection) override;
  Task<IrohOperationResult> closeEndpoint(std::shared_ptr<IrohEndpointHandle> endpoint) override;
  Task<IrohDatagramStatus> sendDatagram(std::shared_ptr<IrohConnectionHandle> connection, IrohBytes payload) override;
  Task<IrohDatagramStatus> datagramStatus(std::shared_ptr<IrohConnectionHandle> connection) override;
  Task<IrohOperationResult> allowRelayFallback(std::shared_ptr<IrohConnectionHandle> connection) override;
  Stream<IrohBytes> readDatagrams(std::shared_ptr<IrohConnectionHandle> connection) override;

 private:
  NativeIrohBridgeApi& api() const;
  NativeIrohBridgeApi* api_;
};

}  // namespace vessa
