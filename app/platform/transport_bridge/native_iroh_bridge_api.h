#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/async/future.h"
#include "core/async/stream.h"
#include "platform/transport_bridge/native_iroh_wire_records.h"

namespace vessa {

class NativeIrohBridgeWire;

// The argument buffer of one call into a native library, built front to back.
// Held as chars because the C calls take the buffer as it stands.
class SseSerializer {
 public:
  // The value's bytes as they lie in memory: the machine's own byte order.
  template <class Number>
    requires std::is_arithmetic_v<Number>
  SseSerializer& number(Number value) {
    return append(&value, sizeof value);
  }
  SseSerializer& append(const void* data, std::size_t size);
  const std::string& buffer() const { return buffer_; }

 private:
  std::string buffer_;
};

// Reads one reply buffer front to back. Asking for more than is left throws
// InvalidDataError, so a reply from a mismatched library never reads past
// its end.
class SseDeserializer {
 public:
  explicit SseDeserializer(std::string_view buffer) : buffer_(buffer) {}
  std::string_view take(std::size_t size);
  // A number in the machine's own byte order.
  template <class Number>
    requires std::is_arithmetic_v<Number>
  Number number() {
    Number value;
    std::memcpy(&value, take(sizeof value).data(), sizeof value);
    return value;
  }
  std::string_view remaining() const { return buffer_.substr(position_); }

 private:
  std::string_view buffer_;
  std::size_t position_ = 0;
};

// A byte-list argument: a byte array goes into the argument buffer as it
// stands; any other integer list is cut to the low 8 bits of each element,
// converted once.
class NativeByteList {
 public:
  NativeByteList(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  NativeByteList(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  NativeByteList(std::string_view bytes)
      : bytes_(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) {}
  NativeByteList(const std::vector<int>& values) : converted_(values.begin(), values.end()) { bytes_ = converted_; }
  NativeByteList(const std::vector<int64_t>& values) : converted_(values.begin(), values.end()) {
    bytes_ = converted_;
  }
  NativeByteList(const NativeByteList&) = delete;
  NativeByteList& operator=(const NativeByteList&) = delete;
  std::span<const uint8_t> bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> converted_;
  std::span<const uint8_t> bytes_;
};

// The byte codec the native transport bridge calls with, and which the
// native CRDT bridge shares, so both libraries see one layout. Its instances
// build the calls of the transport library: one function per operation, with
// the operation's number, argument order, success decoder and error payload.
class NativeIrohBridgeApi {
 public:
  // An unsigned 32-bit length, then the bytes; never fails.
  static void sse_encode_list_prim_u_8_loose(std::span<const uint8_t> bytes, SseSerializer& serializer);
  // The same for bytes held as chars, as texts and C buffers are.
  static void sse_encode_list_prim_u_8_loose(std::string_view bytes, SseSerializer& serializer);
  // A signed 32-bit length, then that many bytes; a negative length or a
  // cut-off body throws InvalidDataError.
  static std::vector<uint8_t> sse_decode_list_prim_u_8_strict(SseDeserializer& deserializer);
  // One byte; any value but 0 is true.
  static bool sse_decode_bool(SseDeserializer& deserializer);
  // A byte list that must be well-formed UTF-8, else FormatError.
  static std::string sse_decode_String(SseDeserializer& deserializer);

  explicit NativeIrohBridgeApi(std::shared_ptr<NativeIrohBridgeWire> wire);

  // The 1-based alphabetical positions of the operation names.
  enum Function : int32_t {
    kAcceptBi = 1,
    kAcceptConnections,
    kAllowRelayFallback,
    kCloseConnection,
    kCloseEndpoint,
    kCloseStream,
    kConnectionEvents,
    kDatagramStatus,
    kDestroyStream,
    kDial,
    kEndpointIdentity,
    kFinish,
    kGrantRead,
    kOpenBi,
    kReadBytes,
    kReadDatagrams,
    kSendDatagram,
    kStartEndpoint,
    kVideoFecDecode,
    kVideoFecEncode,
    kWrite,
  };

  // Every call completes on the main loop with the decoded reply. A stream
  // operation returns its stream at once; its items are buffered until the
  // one subscriber listens, and cancelling that subscription closes the port.
  Future<StreamResult> acceptBi(const ConnectionHandle& connection);
  Stream<ConnectionResult> acceptConnections(const EndpointHandle& endpoint);
  Future<OperationResult> allowRelayFallback(const ConnectionHandle& connection, bool allow);
  Future<OperationResult> closeConnection(const ConnectionHandle& connection);
  Future<OperationResult> closeEndpoint(const EndpointHandle& endpoint);
  Future<OperationResult> closeStream(const BiStreamHandle& stream);
  Stream<TransportState> connectionEvents(const ConnectionHandle& connection);
  Future<DatagramStatus> datagramStatus(const ConnectionHandle& connection);
  Future<OperationResult> destroyStream(const BiStreamHandle& stream);
  Future<ConnectionResult> dial(const EndpointHandle& endpoint, const NativeByteList& ticket, uint32_t timeoutMs);
  Future<IdentityResult> endpointIdentity(const EndpointHandle& endpoint);
  Future<OperationResult> finish(const BiStreamHandle& stream);
  Future<OperationResult> grantRead(const BiStreamHandle& stream);
  Future<StreamResult> openBi(const ConnectionHandle& connection);
  Stream<std::vector<uint8_t>> readBytes(const BiStreamHandle& stream);
  Stream<std::vector<uint8_t>> readDatagrams(const ConnectionHandle& connection);
  Future<DatagramStatus> sendDatagram(const ConnectionHandle& connection, const NativeByteList& payload);
  Future<EndpointResult> startEndpoint(uint32_t onlineTimeoutMs, uint16_t bindPort);
  Future<std::vector<uint8_t>> videoFecDecode(const std::vector<std::vector<uint8_t>>& shards,
                                             const std::vector<int>& shardIndices, uint32_t frameLength,
                                             uint8_t parityPercent);
  Future<std::vector<std::vector<uint8_t>>> videoFecEncode(const NativeByteList& frame, uint8_t parityPercent);
  Future<OperationResult> write(const BiStreamHandle& stream, const NativeByteList& bytes);

  class Arguments;
  class Reader;

 private:
  // A failure before dispatch (a missing entry point) fails the future.
  template <class T, class WriteArguments>
  Future<T> call(int32_t function, T (*decode)(Reader&), bool textErrorPayload, const WriteArguments& writeArguments);
  // The sink port is opened before `writeArguments` runs, and its number
  // goes last; a failure before dispatch is the stream's one error event.
  template <class T, class WriteArguments>
  Stream<T> streamCall(int32_t function, T (*decode)(Reader&), const WriteArguments& writeArguments);

  std::shared_ptr<NativeIrohBridgeWire> wire_;
};

}  // namespace vessa
