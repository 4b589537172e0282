#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "platform/transport_bridge/native_iroh_handles.h"

namespace vessa {

// An error reply of the native transport library, or the text of one.
VESSA_DECLARE_ERROR(NativeCallError, "native-call", "Native call failed")
// The library caught a panic while running the operation.
VESSA_DECLARE_ERROR(NativePanicError, "native-panic", "Native panic")
// The library ended a stream port while a single reply was awaited.
VESSA_DECLARE_ERROR(NativeStreamClosedError, "native-stream-closed", "Native stream closed")
// The library file or one of its entry points could not be found.
VESSA_DECLARE_ERROR(NativeLibraryError, "native-library", "Native library")

// Enumerations travel as their position; the order is part of the wire.
enum class TransportErrorKind : int32_t {
  directReady,
  relayedOnly,
  cancelled,
  invalidSignal,
  authRejected,
  pathTimeout,
  udpBlocked,
  transportClosed,
  ffiPanic,
  unknown,
};

enum class TransportState : int32_t { starting, relayedPending, directReady, closed, failed };

// The first byte of every message the library posts.
enum class ReplyAction : uint8_t { success = 0, error = 1, closeStream = 2, panic = 3 };

// The records the library returns; fields in wire order. Microsecond and
// byte figures the wire sends as unsigned 64-bit are kept signed, clamped.
struct TransportFailure {
  TransportErrorKind kind = TransportErrorKind::unknown;
  std::string message;
  bool operator==(const TransportFailure&) const = default;
};

struct OperationResult {
  std::optional<TransportFailure> failure;
  bool operator==(const OperationResult&) const = default;
};

struct StreamResult {
  std::optional<BiStreamHandle> stream;
  std::optional<TransportFailure> failure;
  bool operator==(const StreamResult&) const = default;
};

struct ConnectionResult {
  std::optional<ConnectionHandle> connection;
  std::optional<std::string> remoteNodeId;
  TransportState state = TransportState::starting;
  std::optional<TransportFailure> failure;
  int64_t resolveTimeMicros = 0;
  int64_t connectTimeMicros = 0;
  int64_t directPathTimeMicros = 0;
  bool operator==(const ConnectionResult&) const = default;
};

struct EndpointResult {
  std::optional<EndpointHandle> endpoint;
  std::optional<TransportFailure> failure;
  uint16_t boundPort = 0;
  int64_t bindTimeMicros = 0;
  int64_t onlineTimeMicros = 0;
  bool onlineReady = false;
  bool operator==(const EndpointResult&) const = default;
};

struct EndpointIdentityValue {
  std::string nodeId;
  // The UTF-8 text of the ticket that peers dial.
  std::vector<uint8_t> ticket;
  bool operator==(const EndpointIdentityValue&) const = default;
};

struct IdentityResult {
  std::optional<EndpointIdentityValue> identity;
  std::optional<TransportFailure> failure;
  bool operator==(const IdentityResult&) const = default;
};

struct DatagramStatus {
  uint32_t maxDatagramSize = 0;
  uint32_t queuedBytes = 0;
  // A running total for the connection.
  int64_t droppedDatagrams = 0;
  std::optional<TransportFailure> failure;
  bool operator==(const DatagramStatus&) const = default;
};

std::size_t hashOf(const TransportFailure& value);
std::size_t hashOf(const OperationResult& value);
std::size_t hashOf(const StreamResult& value);
std::size_t hashOf(const ConnectionResult& value);
std::size_t hashOf(const EndpointResult& value);
std::size_t hashOf(const EndpointIdentityValue& value);
std::size_t hashOf(const IdentityResult& value);
std::size_t hashOf(const DatagramStatus& value);

}  // namespace vessa

#define VESSA_IROH_RECORD_HASH(Record)                                                          \
  template <>                                                                                   \
  struct std::hash<vessa::Record> {                                                             \
    std::size_t operator()(const vessa::Record& value) const { return vessa::hashOf(value); }   \
  };
VESSA_IROH_RECORD_HASH(TransportFailure)
VESSA_IROH_RECORD_HASH(OperationResult)
VESSA_IROH_RECORD_HASH(StreamResult)
VESSA_IROH_RECORD_HASH(ConnectionResult)
VESSA_IROH_RECORD_HASH(EndpointResult)
VESSA_IROH_RECORD_HASH(EndpointIdentityValue)
VESSA_IROH_RECORD_HASH(IdentityResult)
VESSA_IROH_RECORD_HASH(DatagramStatus)
#undef VESSA_IROH_RECORD_HASH
