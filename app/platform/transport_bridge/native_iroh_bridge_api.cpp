#include "platform/transport_bridge/native_iroh_bridge_api.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "core/base/errors.h"
#include "platform/transport_bridge/main_loop_ports.h"
#include "platform/transport_bridge/native_iroh_bridge_wire.h"

namespace vessa {

SseSerializer& SseSerializer::append(const void* data, std::size_t size) {
  buffer_.append(static_cast<const char*>(data), size);
  return *this;
}

std::string_view SseDeserializer::take(std::size_t size) {
  if (size > buffer_.size() - position_) throw InvalidDataError("reply ends early");
  const std::string_view out = buffer_.substr(position_, size);
  position_ += size;
  return out;
}

void NativeIrohBridgeApi::sse_encode_list_prim_u_8_loose(std::span<const uint8_t> bytes, SseSerializer& serializer) {
  serializer.number(static_cast<uint32_t>(bytes.size())).append(bytes.data(), bytes.size());
}

void NativeIrohBridgeApi::sse_encode_list_prim_u_8_loose(std::string_view bytes, SseSerializer& serializer) {
  serializer.number(static_cast<uint32_t>(bytes.size())).append(bytes.data(), bytes.size());
}

std::vector<uint8_t> NativeIrohBridgeApi::sse_decode_list_prim_u_8_strict(SseDeserializer& deserializer) {
  const auto length = deserializer.number<int32_t>();
  if (length < 0) throw InvalidDataError("reply has a negative length");
  const std::string_view bytes = deserializer.take(static_cast<std::size_t>(length));
  // One block copy: stream chunks of the route come through here.
  std::vector<uint8_t> decoded(bytes.size());
  if (!bytes.empty()) std::memcpy(decoded.data(), bytes.data(), bytes.size());
  return decoded;
}

bool NativeIrohBridgeApi::sse_decode_bool(SseDeserializer& deserializer) {
  return deserializer.take(1)[0] != 0;
}

namespace {

bool isStrictUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<uint8_t>(text[i]);
    size_t extra = 0;
    uint32_t code = 0;
    uint32_t least = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      extra = 1, code = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2, code = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3, code = lead & 0x07, least = 0x10000;
    } else {
      return false;
    }
    if (i + extra >= text.size()) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past the last code point.
    if (code < least || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return false;
    i += extra + 1;
  }
  return true;
}

}  // namespace

std::string NativeIrohBridgeApi::sse_decode_String(SseDeserializer& deserializer) {
  const std::vector<uint8_t> bytes = sse_decode_list_prim_u_8_strict(deserializer);
  std::string text(bytes.begin(), bytes.end());
  if (!isStrictUtf8(text)) throw FormatError("reply text is not UTF-8");
  return text;
}

// ---- arguments ----

// The argument buffer lives in the library's allocator from the start, so
// dispatch hands it over without a copy.
class NativeIrohBridgeApi::Arguments {
 public:
  explicit Arguments(NativeIrohBridgeWire& wire) : wire_(wire) {
    data_ = wire_.bufferNew(kInitialCapacity);
    capacity_ = kInitialCapacity;
  }
  Arguments(const Arguments&) = delete;
  Arguments& operator=(const Arguments&) = delete;

  Arguments& append(const void* bytes, std::size_t size) {
    if (size == 0) return *this;
    const auto needed = static_cast<int64_t>(used_) + static_cast<int64_t>(size);
    if (needed > std::numeric_limits<int32_t>::max()) throw ArgumentError("call arguments exceed 2 GiB");
    if (needed > capacity_) {
      const auto grown = static_cast<int32_t>(std::max<int64_t>(2 * static_cast<int64_t>(capacity_), needed));
      data_ = wire_.bufferResize(data_, capacity_, grown);
      capacity_ = grown;
    }
    std::memcpy(data_ + used_, bytes, size);
    used_ = static_cast<int32_t>(needed);
    return *this;
  }
  template <class Number>
  Arguments& number(Number value) {
    return append(&value, sizeof value);
  }
  Arguments& boolean(bool value) { return number<uint8_t>(value ? 1 : 0); }
  Arguments& byteList(std::span<const uint8_t> bytes) {
    number(static_cast<uint32_t>(bytes.size()));
    return append(bytes.data(), bytes.size());
  }
  Arguments& text(std::string_view value) {
    return byteList({reinterpret_cast<const uint8_t*>(value.data()), value.size()});
  }
  Arguments& byteLists(const std::vector<std::vector<uint8_t>>& lists) {
    number(static_cast<uint32_t>(lists.size()));
    for (const auto& list : lists) byteList(list);
    return *this;
  }
  Arguments& u16List(const std::vector<int>& values) {
    number(static_cast<uint32_t>(values.size()));
    for (const int value : values) number(static_cast<uint16_t>(value));
    return *this;
  }
  // The extra reference belongs to the library for the call; it drops it.
  template <class Handle>
  Arguments& handle(const Handle& value) {
    wire_.retainFunction(Handle::kType)(value.address());
    return number<uint64_t>(value.address());
  }

  void dispatch(int32_t function, int64_t replyPort) {
    uint8_t* data = std::exchange(data_, nullptr);
    wire_.dispatch(function, replyPort, data, capacity_, used_);
  }

 private:
  static constexpr int32_t kInitialCapacity = 8;
  NativeIrohBridgeWire& wire_;
  uint8_t* data_ = nullptr;
  int32_t capacity_ = 0;
  int32_t used_ = 0;
};

// ---- replies ----

class NativeIrohBridgeApi::Reader {
 public:
  Reader(std::string_view payload, NativeIrohBridgeWire& wire) : input_(payload), wire_(wire) {}

  uint8_t u8() { return input_.number<uint8_t>(); }
  uint16_t u16() { return input_.number<uint16_t>(); }
  uint32_t u32() { return input_.number<uint32_t>(); }
  int32_t i32() { return input_.number<int32_t>(); }
  // Kept signed; a value past the signed range is clamped to its top.
  int64_t u64() {
    const auto value = input_.number<uint64_t>();
    constexpr auto top = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    return static_cast<int64_t>(std::min(value, top));
  }
  bool boolean() { return sse_decode_bool(input_); }
  std::vector<uint8_t> bytes() { return sse_decode_list_prim_u_8_strict(input_); }
  std::string text() { return sse_decode_String(input_); }
  std::vector<std::vector<uint8_t>> byteLists() {
    const auto count = i32();
    if (count < 0) throw InvalidDataError("reply has a negative length");
    std::vector<std::vector<uint8_t>> out;
    for (int32_t i = 0; i < count; ++i) out.push_back(bytes());
    return out;
  }
  template <class Enum>
  Enum enumeration(int32_t count, const char* name) {
    const int32_t position = i32();
    if (position < 0 || position >= count) {
      throw InvalidDataError("reply has " + std::string(name) + " position " + std::to_string(position));
    }
    return static_cast<Enum>(position);
  }
  // The reply carries one reference, which the new handle object owns. The
  // release entry point is looked up first, so a library without it fails
  // here instead of when the handle goes.
  template <class Handle>
  Handle handle() {
    const auto address = input_.number<uint64_t>();  // all 64 bits, no clamping
    const int32_t sizeEstimate = i32();
    return Handle::adopt(address, sizeEstimate, wire_.releaseFunction(Handle::kType));
  }
  template <class T>
  std::optional<T> optional(T (*read)(Reader&)) {
    if (!boolean()) return std::nullopt;
    return read(*this);
  }

 private:
  SseDeserializer input_;
  NativeIrohBridgeWire& wire_;
};

namespace {

using Reader = NativeIrohBridgeApi::Reader;

TransportFailure readFailure(Reader& in) {
  TransportFailure out;
  out.kind = in.enumeration<TransportErrorKind>(10, "TransportErrorKind");
  out.message = in.text();
  return out;
}
TransportState readState(Reader& in) { return in.enumeration<TransportState>(5, "TransportState"); }
std::string readText(Reader& in) { return in.text(); }
std::vector<uint8_t> readByteList(Reader& in) { return in.bytes(); }
std::vector<std::vector<uint8_t>> readByteLists(Reader& in) { return in.byteLists(); }
BiStreamHandle readStreamHandle(Reader& in) { return in.handle<BiStreamHandle>(); }
ConnectionHandle readConnectionHandle(Reader& in) { return in.handle<ConnectionHandle>(); }
EndpointHandle readEndpointHandle(Reader& in) { return in.handle<EndpointHandle>(); }

OperationResult readOperationResult(Reader& in) { return OperationResult{in.optional(readFailure)}; }

StreamResult readStreamResult(Reader& in) {
  StreamResult out;
  out.stream = in.optional(readStreamHandle);
  out.failure = in.optional(readFailure);
  return out;
}

ConnectionResult readConnectionResult(Reader& in) {
  ConnectionResult out;
  out.connection = in.optional(readConnectionHandle);
  out.remoteNodeId = in.optional(readText);
  out.state = readState(in);
  out.failure = in.optional(readFailure);
  out.resolveTimeMicros = in.u64();
  out.connectTimeMicros = in.u64();
  out.directPathTimeMicros = in.u64();
  return out;
}

EndpointResult readEndpointResult(Reader& in) {
  EndpointResult out;
  out.endpoint = in.optional(readEndpointHandle);
  out.failure = in.optional(readFailure);
  out.boundPort = in.u16();
  out.bindTimeMicros = in.u64();
  out.onlineTimeMicros = in.u64();
  out.onlineReady = in.boolean();
  return out;
}

EndpointIdentityValue readIdentityValue(Reader& in) {
  EndpointIdentityValue out;
  out.nodeId = in.text();
  out.ticket = in.bytes();
  return out;
}

IdentityResult readIdentityResult(Reader& in) {
  IdentityResult out;
  out.identity = in.optional(readIdentityValue);
  out.failure = in.optional(readFailure);
  return out;
}

DatagramStatus readDatagramStatus(Reader& in) {
  DatagramStatus out;
  out.maxDatagramSize = in.u32();
  out.queuedBytes = in.u32();
  out.droppedDatagrams = in.u64();
  out.failure = in.optional(readFailure);
  return out;
}

std::string rawBytes(std::string_view bytes) {
  std::string out = "[";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out += ", ";
    out += std::to_string(static_cast<uint8_t>(bytes[i]));
  }
  return out + "]";
}

// The failure a non-success message stands for. Decoding its text may fail
// too; that failure then stands instead.
std::exception_ptr failureOf(uint8_t action, std::string_view message, Reader& payload, bool textErrorPayload) {
  try {
    switch (static_cast<ReplyAction>(action)) {
      case ReplyAction::success:
        break;
      case ReplyAction::error:
        if (textErrorPayload) return std::make_exception_ptr(NativeCallError(payload.text()));
        return std::make_exception_ptr(NativeCallError(
            "an error reply arrived for an operation without an error payload: " + rawBytes(message)));
      case ReplyAction::closeStream:
        return std::make_exception_ptr(NativeStreamClosedError("the native stream was closed"));
      case ReplyAction::panic:
        return std::make_exception_ptr(NativePanicError(payload.text()));
    }
    return std::make_exception_ptr(UnsupportedError("unsupported reply action " + std::to_string(action)));
  } catch (...) {
    return std::current_exception();
  }
}

uint8_t actionOf(std::string_view message) {
  if (message.empty()) throw InvalidDataError("reply ends early");
  return static_cast<uint8_t>(message[0]);
}

}  // namespace

NativeIrohBridgeApi::NativeIrohBridgeApi(std::shared_ptr<NativeIrohBridgeWire> wire) : wire_(std::move(wire)) {}

template <class T, class WriteArguments>
Future<T> NativeIrohBridgeApi::call(int32_t function, T (*decode)(Reader&), bool textErrorPayload,
                                    const WriteArguments& writeArguments) {
  MainLoopPorts& ports = MainLoopPorts::instance();
  int64_t port = 0;
  try {
    Arguments arguments(*wire_);
    writeArguments(arguments);
    Completer<T> done;
    std::shared_ptr<NativeIrohBridgeWire> wire = wire_;
    port = ports.openOneShot([done, wire, decode, textErrorPayload](std::string_view reply) {
      try {
        const uint8_t action = actionOf(reply);
        Reader payload(reply.substr(1), *wire);
        if (action == static_cast<uint8_t>(ReplyAction::success)) {
          done.complete(decode(payload));
          return;
        }
        done.completeError(failureOf(action, reply, payload, textErrorPayload));
      } catch (...) {
        done.tryCompleteError(std::current_exception());
      }
    });
    arguments.dispatch(function, port);
    return done.future();
  } catch (...) {
    // A missing entry point, say: the call fails like any other, nothing dispatched.
    if (port != 0) ports.close(port);
    return Future<T>::fromError(std::current_exception());
  }
}

template <class T, class WriteArguments>
Stream<T> NativeIrohBridgeApi::streamCall(int32_t function, T (*decode)(Reader&),
                                          const WriteArguments& writeArguments) {
  MainLoopPorts& ports = MainLoopPorts::instance();
  StreamController<T> controller;
  std::shared_ptr<NativeIrohBridgeWire> wire = wire_;
  auto sinkPort = std::make_shared<int64_t>(0);
  *sinkPort = ports.open([controller, wire, decode, sinkPort, &ports](std::string_view message) {
    if (controller.isClosed()) return;
    std::exception_ptr failure;
    try {
      const uint8_t action = actionOf(message);
      Reader payload(message.substr(1), *wire);
      if (action == static_cast<uint8_t>(ReplyAction::success)) {
        controller.add(decode(payload));
        return;
      }
      if (action == static_cast<uint8_t>(ReplyAction::closeStream)) {
        ports.close(*sinkPort);
        controller.close();
        return;
      }
      failure = failureOf(action, message, payload, true);
    } catch (...) {
      failure = std::current_exception();
    }
    // One error event ends the stream; the library posts nothing more here.
    ports.close(*sinkPort);
    controller.addError(failure);
    controller.close();
  });
  const int64_t sink = *sinkPort;
  controller.setOnCancel([sink, &ports] { ports.close(sink); });
  try {
    Arguments arguments(*wire_);
    writeArguments(arguments);
    arguments.text(std::to_string(sink));
    // The call's own reply carries an OperationResult nobody reads.
    const int64_t replyPort = ports.openOneShot([](std::string_view) {});
    try {
      arguments.dispatch(function, replyPort);
    } catch (...) {
      ports.close(replyPort);
      throw;
    }
  } catch (...) {
    ports.close(sink);
    controller.addError(std::current_exception());
    controller.close();
  }
  return controller.stream();
}

Future<StreamResult> NativeIrohBridgeApi::acceptBi(const ConnectionHandle& connection) {
  return call(kAcceptBi, readStreamResult, false, [&](Arguments& arguments) { arguments.handle(connection); });
}

Stream<ConnectionResult> NativeIrohBridgeApi::acceptConnections(const EndpointHandle& endpoint) {
  return streamCall(kAcceptConnections, readConnectionResult, [&](Arguments& a) { a.handle(endpoint); });
}

Future<OperationResult> NativeIrohBridgeApi::allowRelayFallback(const ConnectionHandle& connection, bool allow) {
  return call(kAllowRelayFallback, readOperationResult, false,
              [&](Arguments& arguments) { arguments.handle(connection).boolean(allow); });
}

Future<OperationResult> NativeIrohBridgeApi::closeConnection(const ConnectionHandle& connection) {
  return call(kCloseConnection, readOperationResult, false,
              [&](Arguments& arguments) { arguments.handle(connection); });
}

Future<OperationResult> NativeIrohBridgeApi::closeEndpoint(const EndpointHandle& endpoint) {
  return call(kCloseEndpoint, readOperationResult, false, [&](Arguments& arguments) { arguments.handle(endpoint); });
}

Future<OperationResult> NativeIrohBridgeApi::closeStream(const BiStreamHandle& stream) {
  return call(kCloseStream, readOperationResult, false, [&](Arguments& arguments) { arguments.handle(stream); });
}

Stream<TransportState> NativeIrohBridgeApi::connectionEvents(const ConnectionHandle& connection) {
  return streamCall(kConnectionEvents, readState, [&](Arguments& a) { a.handle(connection); });
}

Future<DatagramStatus> NativeIrohBridgeApi::datagramStatus(const ConnectionHandle& connection) {
  return call(kDatagramStatus, readDatagramStatus, false, [&](Arguments& arguments) { arguments.handle(connection); });
}

Future<OperationResult> NativeIrohBridgeApi::destroyStream(const BiStreamHandle& stream) {
  return call(kDestroyStream, readOperationResult, false, [&](Arguments& arguments) { arguments.handle(stream); });
}

Future<ConnectionResult> NativeIrohBridgeApi::dial(const EndpointHandle& endpoint, const NativeByteList& ticket,
                                                   uint32_t timeoutMs) {
  return call(kDial, readConnectionResult, false,
              [&](Arguments& arguments) { arguments.handle(endpoint).byteList(ticket.bytes()).number(timeoutMs); });
}

Future<IdentityResult> NativeIrohBridgeApi::endpointIdentity(const EndpointHandle& endpoint) {
  return call(kEndpointIdentity, readIdentityResult, false, [&](Arguments& arguments) { arguments.handle(endpoint); });
}

Future<OperationResult> NativeIrohBridgeApi::finish(const BiStreamHandle& stream) {
  return call(kFinish, readOperationResult, false, [&](Arguments& arguments) { arguments.handle(stream); });
}

Future<OperationResult> NativeIrohBridgeApi::grantRead(const BiStreamHandle& stream) {
  return call(kGrantRead, readOperationResult, false, [&](Arguments& arguments) { arguments.handle(stream); });
}

Future<StreamResult> NativeIrohBridgeApi::openBi(const ConnectionHandle& connection) {
  return call(kOpenBi, readStreamResult, false, [&](Arguments& arguments) { arguments.handle(connection); });
}

Stream<std::vector<uint8_t>> NativeIrohBridgeApi::readBytes(const BiStreamHandle& stream) {
  return streamCall(kReadBytes, readByteList, [&](Arguments& a) { a.handle(stream); });
}

Stream<std::vector<uint8_t>> NativeIrohBridgeApi::readDatagrams(const ConnectionHandle& connection) {
  return streamCall(kReadDatagrams, readByteList, [&](Arguments& a) { a.handle(connection); });
}

Future<DatagramStatus> NativeIrohBridgeApi::sendDatagram(const ConnectionHandle& connection,
                                                         const NativeByteList& payload) {
  return call(kSendDatagram, readDatagramStatus, false,
              [&](Arguments& arguments) { arguments.handle(connection).byteList(payload.bytes()); });
}

Future<EndpointResult> NativeIrohBridgeApi::startEndpoint(uint32_t onlineTimeoutMs, uint16_t bindPort) {
  return call(kStartEndpoint, readEndpointResult, false,
              [&](Arguments& arguments) { arguments.number(onlineTimeoutMs).number(bindPort); });
}

Future<std::vector<uint8_t>> NativeIrohBridgeApi::videoFecDecode(const std::vector<std::vector<uint8_t>>& shards,
                                                                const std::vector<int>& shardIndices,
                                                                uint32_t frameLength, uint8_t parityPercent) {
  return call(kVideoFecDecode, readByteList, true,
              [&](Arguments& arguments) { arguments.byteLists(shards).u16List(shardIndices).number(frameLength).number(parityPercent); });
}

Future<std::vector<std::vector<uint8_t>>> NativeIrohBridgeApi::videoFecEncode(const NativeByteList& frame,
                                                                             uint8_t parityPercent) {
  return call(kVideoFecEncode, readByteLists, true,
              [&](Arguments& arguments) { arguments.byteList(frame.bytes()).number(parityPercent); });
}

Future<OperationResult> NativeIrohBridgeApi::write(const BiStreamHandle& stream, const NativeByteList& bytes) {
  return call(kWrite, readOperationResult, false,
              [&](Arguments& arguments) { arguments.handle(stream).byteList(bytes.bytes()); });
}

}  // namespace vessa
