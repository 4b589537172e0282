// Throws reply messages of any shape at the transport bridge's reply
// decoders: the first byte picks the record a call expects, the rest is the
// message the library posted. Decoding may only give a record or an error of
// the application's error family; every decoded text must be UTF-8; a record
// written again by the library's reply writer must decode to the same
// values; and every handle a record holds is released once when it goes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "transport/native_codec.h"
// The decoders are private to the bridge's call builder; they are fuzzed as
// the bridge runs them, from its own source.
#include "platform/transport_bridge/native_iroh_bridge_api.cpp"
#include "fuzz/well_formed_utf8.h"

namespace {

int64_t releasedHandles = 0;

}  // namespace

// The release entry points the decoded handles look up by name. This program
// stands in for the library, so no library is loaded and a release only
// counts.
extern "C" {
void iroh_native_release_EndpointHandle(uint64_t) { ++releasedHandles; }
void iroh_native_release_ConnectionHandle(uint64_t) { ++releasedHandles; }
void iroh_native_release_BiStreamHandle(uint64_t) { ++releasedHandles; }
}

namespace vessa {
namespace {

using transport::ReplyWriter;

void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

using vessa::fuzz::isWellFormedUtf8;

void checkText(const std::string& text) { require(isWellFormedUtf8(text), "a decoded text that is UTF-8"); }

// The writers follow the record layouts of the shared operation table, with
// the library's reply writer, so a record read and written again must read
// back the same. Each returns how many handles it wrote.
int write(ReplyWriter& out, const TransportFailure& value) {
  require(value.kind >= TransportErrorKind::directReady && value.kind <= TransportErrorKind::unknown,
          "a failure kind the application names");
  checkText(value.message);
  out.i32(static_cast<int32_t>(value.kind)).text(value.message);
  return 0;
}
int write(ReplyWriter& out, const NativeIrohHandle& value) {
  out.handle(value.address(), value.sizeEstimate());
  return 1;
}
int write(ReplyWriter& out, const std::string& value) {
  checkText(value);
  out.text(value);
  return 0;
}
int write(ReplyWriter& out, const std::vector<uint8_t>& value) {
  out.bytes(value);
  return 0;
}
int write(ReplyWriter& out, const EndpointIdentityValue& value) {
  return write(out, value.nodeId) + write(out, value.ticket);
}
template <class T>
int write(ReplyWriter& out, const std::optional<T>& value) {
  if (!value) {
    out.absent();
    return 0;
  }
  out.present();
  return write(out, *value);
}
int write(ReplyWriter& out, TransportState value) {
  require(value >= TransportState::starting && value <= TransportState::failed, "a state the application names");
  out.i32(static_cast<int32_t>(value));
  return 0;
}
int write(ReplyWriter& out, const OperationResult& value) { return write(out, value.failure); }
int write(ReplyWriter& out, const StreamResult& value) { return write(out, value.stream) + write(out, value.failure); }
int write(ReplyWriter& out, const ConnectionResult& value) {
  int handles = write(out, value.connection) + write(out, value.remoteNodeId);
  handles += write(out, value.state);
  handles += write(out, value.failure);
  out.u64(value.resolveTimeMicros).u64(value.connectTimeMicros).u64(value.directPathTimeMicros);
  return handles;
}
int write(ReplyWriter& out, const EndpointResult& value) {
  const int handles = write(out, value.endpoint) + write(out, value.failure);
  out.u16(value.boundPort).u64(value.bindTimeMicros).u64(value.onlineTimeMicros).boolean(value.onlineReady);
  return handles;
}
int write(ReplyWriter& out, const IdentityResult& value) {
  return write(out, value.identity) + write(out, value.failure);
}
int write(ReplyWriter& out, const DatagramStatus& value) {
  out.u32(value.maxDatagramSize).u32(value.queuedBytes).u64(value.droppedDatagrams);
  return write(out, value.failure);
}
int write(ReplyWriter& out, const std::vector<std::vector<uint8_t>>& value) {
  out.i32(static_cast<int32_t>(value.size()));
  for (const auto& list : value) write(out, list);
  return 0;
}

// The empty name opens the running program itself, which defines the
// release entry points above; a setup that cannot find them ends the run
// instead of passing every handle off as a refused reply.
std::shared_ptr<NativeIrohBridgeWire> openSelf() {
  try {
    auto self = NativeIrohBridgeWire::open({""});
    for (const auto type : {NativeHandleType::endpoint, NativeHandleType::connection, NativeHandleType::biStream}) {
      (void)self->releaseFunction(type);
    }
    return self;
  } catch (const AppError& error) {
    std::fprintf(stderr, "cannot stand in for the library: %s\n", error.what());
    std::abort();
  }
}

NativeIrohBridgeWire& wire() {
  static const std::shared_ptr<NativeIrohBridgeWire> self = openSelf();
  return *self;
}

// One reply as a call or a stream receives it: the action byte, then a
// record on success or the failure the action stands for.
template <class T>
std::optional<T> decodeReply(std::string_view message, T (*decode)(Reader&), bool textErrorPayload) {
  NativeIrohBridgeWire& library = wire();
  try {
    const uint8_t action = actionOf(message);
    Reader payload(message.substr(1), library);
    if (action == static_cast<uint8_t>(ReplyAction::success)) return decode(payload);
    std::rethrow_exception(failureOf(action, message, payload, textErrorPayload));
  } catch (const AppError& error) {
    checkText(error.message());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "a reply decoded to an error outside the application's family: %s\n", error.what());
    std::abort();
  }
  return std::nullopt;
}

template <class T>
void fuzzReply(std::string_view message, T (*decode)(Reader&), bool textErrorPayload) {
  const int64_t releasedBefore = releasedHandles;
  int handles = 0;
  {
    const std::optional<T> decoded = decodeReply(message, decode, textErrorPayload);
    if (!decoded) return;
    ReplyWriter out(transport::ReplyAction::success);
    handles = write(out, *decoded);
    const std::string written(out.message().begin(), out.message().end());
    const std::optional<T> again = decodeReply(written, decode, textErrorPayload);
    require(again.has_value(), "a written record that decodes");
    ReplyWriter outAgain(transport::ReplyAction::success);
    write(outAgain, *again);
    // Handles compare by identity, so the values compare by what they write.
    require(std::string(outAgain.message().begin(), outAgain.message().end()) == written,
            "a written record that decodes to the same values");
  }
  require(releasedHandles - releasedBefore == 2 * handles, "the handles of records gone released once each");
}

// The text decoder on its own, against the reference both ways: it refuses
// exactly the byte lists that are not UTF-8 and keeps the others whole.
void checkTextDecoder(std::string_view payload) {
  SseDeserializer probe(payload);
  std::string raw;
  try {
    const std::vector<uint8_t> bytes = NativeIrohBridgeApi::sse_decode_list_prim_u_8_strict(probe);
    raw.assign(bytes.begin(), bytes.end());
  } catch (const InvalidDataError&) {
    return;
  }
  const bool wellFormed = isWellFormedUtf8(raw);
  SseDeserializer reader(payload);
  try {
    require(NativeIrohBridgeApi::sse_decode_String(reader) == raw, "a text decoded as its bytes");
    require(wellFormed, "a decoded text that is UTF-8");
  } catch (const FormatError&) {
    require(!wellFormed, "UTF-8 refused as a text");
  }
}

// One entry per decoder the bridge reads replies with, each with the error
// payload its calls have: the byte-list calls and the streams carry a text.
using Fuzz = void (*)(std::string_view message);
const Fuzz kDecoders[] = {
    [](std::string_view m) { fuzzReply(m, readOperationResult, false); },
    [](std::string_view m) { fuzzReply(m, readStreamResult, false); },
    [](std::string_view m) { fuzzReply(m, readConnectionResult, false); },
    [](std::string_view m) { fuzzReply(m, readEndpointResult, false); },
    [](std::string_view m) { fuzzReply(m, readIdentityResult, false); },
    [](std::string_view m) { fuzzReply(m, readDatagramStatus, false); },
    [](std::string_view m) { fuzzReply(m, readByteList, true); },
    [](std::string_view m) { fuzzReply(m, readByteLists, true); },
    [](std::string_view m) { fuzzReply(m, readState, true); },
    [](std::string_view m) { fuzzReply(m, readConnectionResult, true); },
};

}  // namespace
}  // namespace vessa

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view message(reinterpret_cast<const char*>(data) + 1, size - 1);
  vessa::kDecoders[data[0] % std::size(vessa::kDecoders)](message);
  if (!message.empty()) vessa::checkTextDecoder(message.substr(1));
  return 0;
}
