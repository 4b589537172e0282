#pragma once

// The peer-to-peer QUIC route's transport: the one interface through which
// the app uses the native transport library, its records and its failure.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/async/future.h"
#include "core/async/stream.h"
#include "core/async/task.h"
#include "services/connection/connection_errors.h"

namespace vessa {

// In this order; each is the native kind of the same name.
enum class IrohTransportErrorKind {
  directReady, relayedOnly, cancelled, invalidSignal, authRejected, pathTimeout, udpBlocked, transportClosed,
  ffiPanic, unknown,
};
std::string_view irohTransportErrorKindName(IrohTransportErrorKind kind);
std::optional<IrohTransportErrorKind> irohTransportErrorKindNamed(std::string_view name);

// In this order, which is relied on: every state after directReady ends a
// connection.
enum class IrohTransportState { starting, relayedPending, directReady, closed, failed };

struct IrohTransportFailure {
  IrohTransportErrorKind kind = IrohTransportErrorKind::unknown;
  std::string message;

  bool operator==(const IrohTransportFailure&) const = default;
};

// Carries one failure; its text is "IrohTransportException(<kind>: <message>)".
class IrohTransportException : public IrohTransportError {
 public:
  explicit IrohTransportException(IrohTransportFailure failure);
  const IrohTransportFailure& failure() const { return failure_; }

  // The transport failure a native stream's error carries in its text
  // ("vessalink-iroh-stream-v1:<kind>:<message>", possibly inside another
  // error's text); none when it carries none.
  static std::optional<IrohTransportException> fromStreamError(std::string_view errorText);
  static std::optional<IrohTransportException> fromStreamError(const std::exception_ptr& error);

 private:
  IrohTransportFailure failure_;
};

// Opaque to their users, who pass them back and compare them by identity.
class IrohEndpointHandle {
 public:
  virtual ~IrohEndpointHandle() = default;
};
class IrohConnectionHandle {
 public:
  virtual ~IrohConnectionHandle() = default;
};
class IrohBiStreamHandle {
 public:
  virtual ~IrohBiStreamHandle() = default;
};

using IrohBytes = std::vector<uint8_t>;

struct IrohOperationResult {
  std::optional<IrohTransportFailure> failure;
};
struct IrohStreamResult {
  std::shared_ptr<IrohBiStreamHandle> stream;
  std::optional<IrohTransportFailure> failure;
};
struct IrohConnectionResult {
  std::shared_ptr<IrohConnectionHandle> connection;
  std::optional<std::string> remoteNodeId;
  IrohTransportState state = IrohTransportState::starting;
  std::optional<IrohTransportFailure> failure;
  std::int64_t resolveUs = 0;
  std::int64_t connectUs = 0;
  std::int64_t directUs = 0;
};
// No port: the native bound port is not the app's business.
struct IrohEndpointResult {
  std::shared_ptr<IrohEndpointHandle> endpoint;
  std::optional<IrohTransportFailure> failure;
  std::int64_t bindUs = 0;
  std::int64_t onlineUs = 0;
  bool onlineReady = false;
};
struct IrohEndpointIdentity {
  std::string nodeId;
  // The UTF-8 text of the ticket peers dial.
  IrohBytes ticket;
};
struct IrohIdentityResult {
  std::optional<IrohEndpointIdentity> identity;
  std::optional<IrohTransportFailure> failure;
};
struct IrohDatagramStatus {
  std::int64_t maxDatagramSize = 0;
  std::int64_t queuedBytes = 0;
  std::int64_t droppedDatagrams = 0;
  std::optional<IrohTransportFailure> failure;
};

// Expected problems come back inside the records; an operation fails only
// when the native call itself fails.
class IrohTransport {
 public:
  virtual ~IrohTransport() = default;

  virtual Task<IrohEndpointResult> startEndpoint(int bindPort = 0, int onlineTimeoutMs = 3000) = 0;
  virtual Task<IrohIdentityResult> endpointIdentity(std::shared_ptr<IrohEndpointHandle> endpoint) = 0;
  // Returned at once; nothing is lost before the subscription.
  virtual Stream<IrohConnectionResult> acceptConnections(std::shared_ptr<IrohEndpointHandle> endpoint) = 0;
  virtual Task<IrohConnectionResult> dial(std::shared_ptr<IrohEndpointHandle> endpoint, int timeoutMs,
                                          IrohBytes ticket) = 0;
  virtual Stream<IrohTransportState> connectionEvents(std::shared_ptr<IrohConnectionHandle> connection) = 0;
  virtual Task<IrohStreamResult> openBi(std::shared_ptr<IrohConnectionHandle> connection) = 0;
  virtual Task<IrohStreamResult> acceptBi(std::shared_ptr<IrohConnectionHandle> connection) = 0;
  virtual Task<IrohOperationResult> write(std::shared_ptr<IrohBiStreamHandle> stream, IrohBytes bytes) = 0;
  // One further chunk per grantRead.
  virtual Stream<IrohBytes> readBytes(std::shared_ptr<IrohBiStreamHandle> stream) = 0;
  virtual Task<IrohOperationResult> grantRead(std::shared_ptr<IrohBiStreamHandle> stream) = 0;
  virtual Task<IrohOperationResult> finish(std::shared_ptr<IrohBiStreamHandle> stream) = 0;
  virtual Task<IrohOperationResult> closeStream(std::shared_ptr<IrohBiStreamHandle> stream) = 0;
  virtual Task<IrohOperationResult> destroyStream(std::shared_ptr<IrohBiStreamHandle> stream) = 0;
  virtual Task<IrohOperationResult> closeConnection(std::shared_ptr<IrohConnectionHandle> connection) = 0;
  virtual Task<IrohOperationResult> closeEndpoint(std::shared_ptr<IrohEndpointHandle> endpoint) = 0;
  virtual Task<IrohDatagramStatus> sendDatagram(std::shared_ptr<IrohConnectionHandle> connection,
                                                IrohBytes payload) = 0;
  virtual Task<IrohDatagramStatus> datagramStatus(std::shared_ptr<IrohConnectionHandle> connection) = 0;
  virtual Task<IrohOperationResult> allowRelayFallback(std::shared_ptr<IrohConnectionHandle> connection) = 0;
  virtual Stream<IrohBytes> readDatagrams(std::shared_ptr<IrohConnectionHandle> connection) = 0;
};

// The native runtime's one shared start: every caller while it runs, and
// after it succeeded, gets the same attempt; a failed one is forgotten
// before its callers hear of it, so the next call tries again. Fails with an
// IrohTransportException. Main loop only.
Future<void> ensureIrohRuntime();
// The one stateless transport; its calls need the runtime started.
std::shared_ptr<IrohTransport> createIrohTransport();

}  // namespace vessa
